// Window regions, caption dragging and gradient fills for the kit's forms.
#include "WindowShape.h"

#include <windowsx.h>

#include "GdiHandles.h"
#include "KitFonts.h"

namespace dw::ui {

// Gives borderless forms their shape, title strip and dragging. HandleTitledForm is the entry for
// a form's window procedure: it sends hit tests through CaptionHitTest to IsCaptionDrag, and
// painting through PaintTitledForm to DrawTitleStrip and FillVerticalGradient. The helpers can
// also be called singly by forms that paint themselves. Nothing is stored between calls.
void SetRoundedRegion(HWND window, int radius) {
  RECT bounds{};
  if (!GetWindowRect(window, &bounds)) return;
  ScopedRegion region(CreateRoundRectRgn(0, 0, bounds.right - bounds.left + 1, bounds.bottom - bounds.top + 1,
                                         radius, radius));
  // The window owns the region once SetWindowRgn succeeds.
  if (region && SetWindowRgn(window, region.Get(), TRUE)) (void)region.Take();
}

bool IsCaptionDrag(HWND window, POINT clientPoint) {
  RECT client{};
  if (!GetClientRect(window, &client)) return false;
  return clientPoint.y >= 2 && clientPoint.y <= 18 && clientPoint.x >= 1 && clientPoint.x < client.right;
}

void FillVerticalGradient(HDC dc, const RECT& area, COLORREF top, COLORREF bottom) {
  const int height = area.bottom - area.top;
  if (height <= 0 || area.right <= area.left) return;
  auto mix = [height](int from, int to, int row) {
    // The last row gets exactly the end colour: from 40 to 20 over 5 rows gives 40, 35, 30, 25,
    // 20. A single row divides by 1 instead of 0 and keeps the start colour.
    return from + (to - from) * row / (height > 1 ? height - 1 : 1);
  };
  for (int row = 0; row < height; ++row) {
    const COLORREF colour = RGB(mix(GetRValue(top), GetRValue(bottom), row),
                                mix(GetGValue(top), GetGValue(bottom), row),
                                mix(GetBValue(top), GetBValue(bottom), row));
    // SetDCBrushColor/DC_BRUSH avoids a brush object per row.
    SetDCBrushColor(dc, colour);
    RECT line{area.left, area.top + row, area.right, area.top + row + 1};
    FillRect(dc, &line, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  }
}

void DrawTitleStrip(HDC dc, const RECT& strip, const wchar_t* title, int indent, int rightReserve) {
  FillVerticalGradient(dc, strip, RGB(40, 70, 130), RGB(20, 40, 90));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  const HGDIOBJ previous = SelectObject(dc, GetKitFont(KitFont::Bold));
  RECT text{strip.left + indent, strip.top, strip.right - rightReserve, strip.bottom};
  DrawTextW(dc, title, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(dc, previous);
}

LRESULT CaptionHitTest(HWND window, WPARAM wParam, LPARAM lParam) {
  const LRESULT hit = DefWindowProcW(window, WM_NCHITTEST, wParam, lParam);
  // Only client-area hits are reinterpreted; the default answer stands for the rest.
  if (hit != HTCLIENT) return hit;
  // Screen coordinates are negative on a monitor left of or above the primary one, which these
  // macros preserve and LOWORD would not.
  POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ScreenToClient(window, &point);
  // For HTCAPTION Windows itself runs the move, as for a real title bar.
  return IsCaptionDrag(window, point) ? HTCAPTION : hit;
}

LRESULT EraseInWindowColour(HWND window, WPARAM dc) {
  RECT area{};
  GetClientRect(window, &area);
  FillRect(reinterpret_cast<HDC>(dc), &area, GetSysColorBrush(COLOR_WINDOW));
  return 1;
}

namespace {

constexpr COLORREF kTitledFormFrame = RGB(20, 40, 90);

void PaintTitledForm(HWND form, int titleHeight) {
  PAINTSTRUCT paint{};
  const HDC dc = BeginPaint(form, &paint);
  RECT area{};
  GetClientRect(form, &area);
  FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
  wchar_t title[256] = {};
  GetWindowTextW(form, title, ARRAYSIZE(title));
  DrawTitleStrip(dc, RECT{0, 0, area.right, titleHeight}, title, 12, 12);
  const HBRUSH frame = CreateSolidBrush(kTitledFormFrame);
  // Drawn last, since the title strip reaches the form's edges and would cover it.
  FrameRect(dc, &area, frame);
  DeleteObject(frame);
  EndPaint(form, &paint);
}

}  // namespace

bool HandleTitledForm(HWND form, UINT message, WPARAM wParam, LPARAM lParam, int titleHeight, LRESULT& result) {
  switch (message) {
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
      // A system colour brush belongs to Windows and is not to be deleted.
      result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      return true;
    case WM_NCHITTEST:
      result = CaptionHitTest(form, wParam, lParam);
      return true;
    case WM_ERASEBKGND:
      result = 1;  // WM_PAINT covers the whole client area
      return true;
    case WM_PAINT:
      PaintTitledForm(form, titleHeight);
      result = 0;
      return true;
    default:
      // result stays untouched here, and the caller handles the message.
      return false;
  }
}

}  // namespace dw::ui
