// Tahoma fonts of the kit's forms.
#include "KitFonts.h"

#include <mutex>

#include "GdiHandles.h"

namespace dw::ui {

// Creates five Tahoma fonts on the first call and hands out the same handles afterwards; callers
// must not delete them. The call_once makes concurrent first callers wait for the full set.
HFONT GetKitFont(KitFont font) {
  static std::once_flag once;
  static ScopedFont fonts[5];
  std::call_once(once, [] {
    auto make = [](int height, int weight, bool underline) {
      return ScopedFont(CreateFontW(height, 0, 0, 0, weight, FALSE, underline, FALSE, DEFAULT_CHARSET,
                                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                    DEFAULT_PITCH | FF_SWISS, L"Tahoma"));
    };
    // Negative heights set the character height in pixels; the order must follow KitFont, whose
    // value is the index.
    fonts[0] = make(-11, FW_NORMAL, false);
    fonts[1] = make(-11, FW_BOLD, false);
    fonts[2] = make(-12, FW_BOLD, false);
    fonts[3] = make(-11, FW_NORMAL, true);
    fonts[4] = make(-24, FW_BOLD, false);
  });
  const auto index = static_cast<size_t>(font);
  HFONT chosen = index < 5 ? fonts[index].Get() : nullptr;
  return chosen ? chosen : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

}  // namespace dw::ui
