// Scaling a form's controls; see ScaledLayout.h.
#include "ScaledLayout.h"

#include <vector>

namespace dw::ui {

namespace {

// Scales a form's child windows from a snapshot of their unscaled rectangles and fonts, so that
// going from one percentage to another adds up no rounding. Apply takes the snapshot when it
// leaves 100, replays it for each new percentage and drops it on the return to 100. Controls with
// the same normal font share one scaled font.
BOOL CALLBACK AddDescendant(HWND child, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
  return TRUE;
}

std::vector<HWND> Descendants(HWND form) {
  std::vector<HWND> found;
  EnumChildWindows(form, &AddDescendant, reinterpret_cast<LPARAM>(&found));
  return found;
}

RECT PlaceInParent(HWND control) {
  RECT place{};
  GetWindowRect(control, &place);
  // SetWindowPos takes a child's place in parent coordinates, but GetWindowRect gives screen
  // coordinates.
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
  return place;
}

}  // namespace

HFONT TScaledLayout::ScaledFont(HFONT normal) {
  if (normal == nullptr || percent_ == 100) return normal;
  auto& scaled = scaledFonts_[normal];
  if (!scaled) {
    LOGFONTW font{};
    if (GetObjectW(normal, sizeof(font), &font) != sizeof(font)) return normal;
    font.lfHeight = MulDiv(font.lfHeight, percent_, 100);
    font.lfWidth = MulDiv(font.lfWidth, percent_, 100);
    scaled.Reset(CreateFontIndirectW(&font));
  }
  return scaled ? scaled.Get() : normal;
}

void TScaledLayout::Apply(HWND form, int percent) {
  if (percent < 1 || percent > 100 || percent == percent_) return;
  if (percent_ == 100) {
    normal_.clear();
    for (HWND control : Descendants(form)) {
      normal_[control] = {PlaceInParent(control), reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0))};
    }
  }
  percent_ = percent;
  std::map<HFONT, ScopedFont> previousFonts = std::move(scaledFonts_);  // in use until replaced below
  scaledFonts_.clear();
  for (const auto& [control, normal] : normal_) {
    if (!IsWindow(control)) continue;
    const RECT& place = normal.place;
    const int left = Scaled(place.left);
    const int top = Scaled(place.top);
    // Edges are scaled, not widths, so neighbours still meet: at 50 %, 0-15 and 15-30 become 0-8
    // and 8-15.
    SetWindowPos(control, nullptr, left, top, Scaled(place.right) - left, Scaled(place.bottom) - top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (normal.font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(ScaledFont(normal.font)), TRUE);
  }
  if (percent_ == 100) normal_.clear();
}

}  // namespace dw::ui
