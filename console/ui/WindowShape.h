// The borderless, rounded look of the kit's forms: window region, caption dragging and the
// gradient backgrounds.
#pragma once

#include <windows.h>

namespace dw::ui {

inline constexpr int kFormCornerRadius = 15;

void SetRoundedRegion(HWND window, int radius = kFormCornerRadius);  // whole window
// A press 2 to 18 pixels below the top edge, not on the first column, moves the form.
bool IsCaptionDrag(HWND window, POINT clientPoint);
void FillVerticalGradient(HDC dc, const RECT& area, COLORREF top, COLORREF bottom);
// Answers WM_ERASEBKGND by filling the whole client area in the window colour (white): 1.
LRESULT EraseInWindowColour(HWND window, WPARAM dc);
// The title strip of a borderless form: the kit's blue gradient over `strip` and the title in
// white bold type, `indent` pixels from the left and clear of `rightReserve` pixels at the right.
void DrawTitleStrip(HDC dc, const RECT& strip, const wchar_t* title, int indent, int rightReserve);

// Answers WM_NCHITTEST for a borderless form: HTCAPTION where IsCaptionDrag holds, else the
// default answer.
LRESULT CaptionHitTest(HWND window, WPARAM wParam, LPARAM lParam);

// The messages a plain titled form of the kit answers alike: white behind its labels and boxes,
// dragging by the title strip, and a white client area under a title strip of `titleHeight`
// pixels with the window text, in a thin frame. True when the message was one of them, with the
// answer in result.
bool HandleTitledForm(HWND form, UINT message, WPARAM wParam, LPARAM lParam, int titleHeight, LRESULT& result);

}  // namespace dw::ui
