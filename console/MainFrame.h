// The messages the suite's borderless main windows (the console and the wizard) answer alike.
#pragma once

#include <windows.h>

namespace dw::console {

// WM_NCHITTEST by the drawn frame; no moving through the system menu while the window fills the
// work area; the window no smaller than `minimum`. True when the message was one of these, with
// its answer in result.
bool HandleMainFrameMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, SIZE minimum, LRESULT& result);

// For WM_ACTIVATE: whether the window, activated on a screen at most `limit` wide or high and not
// filling the work area yet, should fill it.
bool FillsSmallScreenOnActivation(HWND window, WPARAM activation, SIZE limit);

}  // namespace dw::console
