// A form's layout at a percentage of its normal size, for small screens: every control inside the
// form (at any depth) is moved and sized to that percentage of its normal place, and its text gets
// a font of that percentage of its normal height; and back again.
//
// The normal place and font of a control are those it had when the layout first left 100 %. A
// control created while the layout is scaled keeps the place and font it was given.
#pragma once

#include <windows.h>

#include <map>

#include "GdiHandles.h"

namespace dw::ui {

class TScaledLayout {
 public:
  // Lays out every control of `form` at `percent` (1 to 100) of its normal place.
  void Apply(HWND form, int percent);
  int Percent() const { return percent_; }
  // `value` at the current percentage.
  int Scaled(int value) const { return MulDiv(value, percent_, 100); }

 private:
  struct Normal {
    RECT place;  // in its parent
    HFONT font;  // nullptr: the system font
  };
  HFONT ScaledFont(HFONT normal);

  int percent_ = 100;
  std::map<HWND, Normal> normal_;
  std::map<HFONT, ScopedFont> scaledFonts_;  // for the current percentage, by normal font
};

}  // namespace dw::ui
