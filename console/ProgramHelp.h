// The program help of the console and the wizard (help entry, help picture, F1): the help file of
// the user's language, else the English one, else the vendor's help page.
#pragma once

#include <string>

namespace dw::console {

void OpenProgramHelp(const std::wstring& programFolder, const std::wstring& languageCode);

}  // namespace dw::console
