// The console window's frame hit test; see FrameHitTest.h.
#include "FrameHitTest.h"

#include <windowsx.h>

#include "SystemButton.h"

namespace dw::console {
namespace {

// Sorts a point by testing the narrowest areas first: outside, corners, edges, caption, then
// client. The order matters, since the corner squares overlap the edges and the edges overlap the
// caption strip.
constexpr int kBorder = 2;
constexpr int kTopCorner = 4;
constexpr int kBottomCorner = 3;
constexpr int kCaptionTop = 2;
constexpr int kCaptionBottom = 18;

}  // namespace

LRESULT FrameHitTest(POINT point, SIZE size, bool maximised) {
  if (point.x < 0 || point.y < 0 || point.x >= size.cx || point.y >= size.cy) return HTNOWHERE;
  if (!maximised) {
    // In a window 100 wide, x = 99 gives right = 0, the last column.
    const int right = size.cx - 1 - point.x;  // distance from each edge
    const int bottom = size.cy - 1 - point.y;
    if (point.y < kTopCorner && point.x < kTopCorner) return HTTOPLEFT;
    if (point.y < kTopCorner && right < kTopCorner) return HTTOPRIGHT;
    if (bottom < kBottomCorner && point.x < kBottomCorner) return HTBOTTOMLEFT;
    if (bottom < kBottomCorner && right < kBottomCorner) return HTBOTTOMRIGHT;
    if (point.y < kBorder) return HTTOP;
    if (bottom < kBorder) return HTBOTTOM;
    if (point.x < kBorder) return HTLEFT;
    if (right < kBorder) return HTRIGHT;
  }
  // A maximised window gets here with its edge points too: (50, 1) is then client area, not HTTOP.
  if (point.y >= kCaptionTop && point.y <= kCaptionBottom && point.x >= 1) return HTCAPTION;
  return HTCLIENT;
}

LRESULT FrameHitTestMessage(HWND window, LPARAM screenPoint) {
  RECT bounds{};
  GetWindowRect(window, &bounds);
  const POINT point{GET_X_LPARAM(screenPoint) - bounds.left, GET_Y_LPARAM(screenPoint) - bounds.top};
  return FrameHitTest(point, SIZE{bounds.right - bounds.left, bounds.bottom - bounds.top},
                      ui::IsMaximizedToWorkArea(window));
}

}  // namespace dw::console
