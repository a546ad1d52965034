// The wizard's texts; see WizardTexts.h.
#include "WizardTexts.h"

#include "ConsoleTexts.h"

namespace dw::wizard {

namespace {

constexpr const wchar_t* kDefaults[][2] = {
    {L"msgCloseScanner", L"Please close the Scanner before running the update"},
    {L"msgNetworkSharesScan",
     L"You have chosen to scan one or more network shares, which can't be scanned now. Please use Vantrel DialWard "
     L"to scan them later."},
};

std::wstring HelpKey(const wchar_t* part, int number) {
  return L"helpBox" + std::to_wstring(number) + part;
}

}  // namespace

void LoadWizardTexts(ui::TLanguage& language, HWND window) {
  console::RegisterConsoleDefaults(language);
  for (const auto& entry : kDefaults) language.SetString(entry[0], entry[1]);
  language.LoadForm(kWizardLanguageSection, window);
}

std::wstring HelpCaption(const ui::TLanguage& language, int number) {
  return language.GetString(HelpKey(L"Caption", number));
}

std::wstring HelpText(const ui::TLanguage& language, int number) {
  return language.GetString(HelpKey(L"Text", number));
}

}  // namespace dw::wizard
