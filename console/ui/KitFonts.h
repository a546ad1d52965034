// The kit's fixed fonts (Tahoma), created once per process and kept for its life.
#pragma once

#include <windows.h>

namespace dw::ui {

enum class KitFont { Normal, Bold, Title, Underlined, Big };

HFONT GetKitFont(KitFont font);

}  // namespace dw::ui
