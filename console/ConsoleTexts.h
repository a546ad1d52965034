// The console's texts: the English defaults of its message table, replaced by the language file's
// section "DialWard" (messages and the captions of the named controls of the main window).
#pragma once

#include <windows.h>

#include <string>

#include "Language.h"

namespace dw::console {

inline constexpr wchar_t kConsoleLanguageSection[] = L"DialWard";

// Registers the defaults in the language object, then loads the section for the window.
void LoadConsoleTexts(ui::TLanguage& language, HWND window);

}  // namespace dw::console
