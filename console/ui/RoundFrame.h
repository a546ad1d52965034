// TRoundFrame: the outline of the kit's rounded forms.
#pragma once

#include <windows.h>

namespace dw::ui {

inline constexpr COLORREF kFrameColour = 10659234;

class TRoundFrame {
 public:
  explicit TRoundFrame(COLORREF colour = kFrameColour, int radius = 15) : colour_(colour), radius_(radius) {}
  // Draws the outline along the edges of the window's client area.
  void Paint(HWND window, HDC dc) const;

 private:
  COLORREF colour_;
  int radius_;
};

}  // namespace dw::ui
