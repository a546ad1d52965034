// TLink: an underlined text label with the hand cursor that takes a shade colour under the mouse;
// a child window (class "TLink") whose text is its caption. A click, or BM_CLICK, sends
// WM_COMMAND (BN_CLICKED, its id) to the parent.
#pragma once

#include <windows.h>

namespace dw::ui {

inline constexpr COLORREF kLinkNormalColour = 12676627;
inline constexpr COLORREF kLinkShadeColour = RGB(0xE0, 0x60, 0x10);

HWND CreateLink(HWND parent, const wchar_t* caption, int id, int x, int y, int width, int height,
                COLORREF background = GetSysColor(COLOR_WINDOW));

}  // namespace dw::ui
