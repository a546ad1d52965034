// The console's texts: the English defaults of its message table, replaced by the language file's
// section "DialWard" (messages and the captions of the named controls of the main window).
#pragma once

#include <windows.h>

#include <string>

#include "Language.h"

namespace dw::console {

inline constexpr wchar_t kConsoleLanguageSection[] = L"DialWard";

// The English defaults of the message table, for the programs that show the console's pages (the
// wizard loads its own section over them).
void RegisterConsoleDefaults(ui::TLanguage& language);

// Registers the defaults in the language object, then loads the section for the window.
void LoadConsoleTexts(ui::TLanguage& language, HWND window);

}  // namespace dw::console
