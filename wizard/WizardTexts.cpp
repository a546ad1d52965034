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
    {L"helpBox1Caption", L"Welcome"},
    {L"helpBox1Text",
     L"This wizard prepares Vantrel DialWard for its first use in three steps.[eol][eol]First it brings the "
     L"detection data and the program up to date, then it scans your computer for dialers, and finally it turns on "
     L"the protection against dialers.[eol][eol]Press \"Next\" to begin."},
    {L"helpBox2Caption", L"Update options"},
    {L"helpBox2Text",
     L"Choose what the update may install besides the detection data.[eol][eol]With \"Join the Suite Network\" "
     L"the names of dialers found on your computer are sent with the update request and help to improve the "
     L"detection.[eol][eol]If you reach the Internet through a proxy server, enter it under \"Connection "
     L"settings\". Then press \"Update Now\"."},
    {L"helpBox3Caption", L"Updating"},
    {L"helpBox3Text",
     L"Vantrel DialWard is asking the update server for new files and installs them.[eol][eol]This may take a few "
     L"minutes, depending on your connection. When the update has finished, press \"Next\"."},
    {L"helpBox4Caption", L"Clean computer"},
    {L"helpBox4Text",
     L"Press \"Scan folder\" and choose the drives and folders to look at for dialers.[eol][eol]Dialers that are "
     L"found are listed with their diagnosis: you can move them into the quarantine, allow them, or save the "
     L"report. Press \"Next\" to go on."},
    {L"helpBox5Caption", L"Dialer prevention"},
    {L"helpBox5Text",
     L"The DialWard Guard watches every program and stops a dial-up connection until you have allowed "
     L"it.[eol][eol]Let it start with Windows to be protected all the time, and activate it now to be protected "
     L"from this moment on."},
    {L"helpBox6Caption", L"Finished"},
    {L"helpBox6Text",
     L"Vantrel DialWard is ready.[eol][eol]You can open the DialWard console at any time from the Start menu or "
     L"from the Guard's icon in the notification area, to scan again, update or look into the quarantine."},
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
