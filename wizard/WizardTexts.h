// The wizard's texts: the console's message defaults (its pages show the console's messages), the
// wizard's own defaults, then the language file's section "DialWard Wizard". The help panels'
// texts come only from the language file (the setup installs "Languages\en-us.lng"); without one
// the panels stay empty.
#pragma once

#include <windows.h>

#include <string>

#include "Language.h"

namespace dw::wizard {

inline constexpr wchar_t kWizardLanguageSection[] = L"DialWard Wizard";
inline constexpr wchar_t kWizardCaption[] = L"Vantrel DialWard 3.5 - Security Wizard";

void LoadWizardTexts(ui::TLanguage& language, HWND window);

// The title and text of help panel `number` (1 to 6).
std::wstring HelpCaption(const ui::TLanguage& language, int number);
std::wstring HelpText(const ui::TLanguage& language, int number);

}  // namespace dw::wizard
