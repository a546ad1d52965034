// The borderless main windows' common messages; see MainFrame.h.
#include "MainFrame.h"

#include "FrameHitTest.h"
#include "SystemButton.h"

namespace dw::console {

bool HandleMainFrameMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, SIZE minimum, LRESULT& result) {
  switch (message) {
    case WM_NCHITTEST:
      result = FrameHitTestMessage(window, lParam);
      return true;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) != SC_MOVE || !ui::IsMaximizedToWorkArea(window)) return false;
      result = 0;
      return true;
    case WM_GETMINMAXINFO:
      // The pages are laid out for this size.
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{minimum.cx, minimum.cy};
      result = 0;
      return true;
  }
  return false;
}

bool FillsSmallScreenOnActivation(HWND window, WPARAM activation, SIZE limit) {
  return LOWORD(activation) != WA_INACTIVE && !ui::IsMaximizedToWorkArea(window) &&
         (GetSystemMetrics(SM_CXSCREEN) <= limit.cx || GetSystemMetrics(SM_CYSCREEN) <= limit.cy);
}

}  // namespace dw::console
