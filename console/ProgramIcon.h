// The icon that stands for a program in the rules list and the ruleset form: the program file's
// first icon, else the system's generic program icon, else the icon the shell associates with the
// file's name.
#pragma once

#include <string>

#include "GdiHandles.h"

namespace dw::console {

enum class IconSize { Small, Large };

// Empty when nothing yields an icon.
ui::ScopedIcon ProgramIcon(const std::wstring& path, IconSize size);

}  // namespace dw::console
