// The running program's file and folder, as the kit's parts look for language files and skins.
#pragma once

#include <string>

namespace dw::ui {

// Full path of the running program's executable.
std::wstring ProgramFile();
// Folder of the running program, with a trailing backslash.
std::wstring ProgramFolder();

}  // namespace dw::ui
