// wizard_screens.exe <folder>: clicks through the Security Wizard's pages and saves the whole
// screen at each as a bitmap in <folder>, to be looked at by eye (not a test; scripts/screenshots.sh
// runs it after the console's pictures):
//   wizard-welcome.bmp, wizard-options.bmp, wizard-update.bmp (after an update against the local
//   server when DW_TEST_HTTP_PORT names one, else after the failed attempt), wizard-scan.bmp (after
//   a scan of the two fixture dialers), wizard-prevention.bmp, wizard-finished.bmp.
// The guard is neither started nor set to start with Windows.
#include <windows.h>

#include <cstdio>
#include <string>

#include "LocalServer.h"
#include "ProductRegistry.h"
#include "ScratchFolder.h"
#include "ScreenCapture.h"
#include "WizardDriver.h"

namespace {

using namespace wizardtest;

bool Save(const std::wstring& folder, const wchar_t* name) {
  screens::Settle();
  return screens::SaveScreen(folder + name);
}

// The next page: its button pressed, and `shown` (a button caption) waited for.
bool Advance(HWND window, const wchar_t* press, const wchar_t* shown, DWORD limitMs = 30000) {
  if (!Press(window, press)) {
    std::printf("no button \"%ls\"\n", press);
    return false;
  }
  return WaitFor([&] { return Shows(window, L"Button", shown); }, limitMs);
}

void ServeNothingNew() {
  if (dwtest::Environment(L"DW_TEST_HTTP_PORT").empty()) return;
  dw::WriteSetting(L"UpdateServer", L"|" + dwtest::ServerAddress() + L"/|");
  dw::WriteSetting(L"Corporate", L"|YES|");
  dw::WriteSetting(L"ServerURL", L"|" + dwtest::ServerAddress() + L"/|");
  dwtest::WriteBytes(dwtest::Served(L"index"), "ok");
  CreateDirectoryW(dwtest::Served(L"checkupdatev2").c_str(), nullptr);
  dwtest::WriteBytes(dwtest::Served(L"checkupdatev2\\index"), "[General]\r\nstatus=0\r\nnum=0\r\n");
}

int Run(const std::wstring& folder) {
  dw::SetProductKey(dw::kDialWardProductKey);
  ServeNothingNew();
  CreateDirectoryW(folder.c_str(), nullptr);
  WizardProcess wizard;
  const HWND window = wizard.Window();
  if (!window) {
    std::printf("the wizard did not show its window\n");
    return 1;
  }
  bool saved = Save(folder, L"wizard-welcome.bmp");
  saved &= Advance(window, L"Next", L"Update Now") && Save(folder, L"wizard-options.bmp");
  saved &= Advance(window, L"Update Now", L"Next", 120000) && Save(folder, L"wizard-update.bmp");
  saved &= Advance(window, L"Next", L"Scan folder") && Press(window, L"Scan folder");
  const std::string scanSet = ScanOnly(wizard.Id(), guardtest::Folder() + L"fixtures\\dialers");
  if (!scanSet.empty()) std::printf("the scan could not be set up: %s\n", scanSet.c_str());
  saved &= scanSet.empty() &&
           WaitFor([&] { return Shows(window, L"Button", L"Quarantine selected objects"); }, 120000) &&
           Save(folder, L"wizard-scan.bmp");
  saved &= Advance(window, L"Next", L"Next") && Save(folder, L"wizard-prevention.bmp");
  for (const wchar_t* box : {L"Automatically start DialWard with Windows.", L"Activate the DialWard Guard now"}) {
    SendMessageW(FindControl(window, L"Button", box), BM_SETCHECK, BST_UNCHECKED, 0);
  }
  saved &= Advance(window, L"Next", L"Close setup wizard") && Save(folder, L"wizard-finished.bmp");
  for (const wchar_t* name : {L"UpdateServer", L"Corporate", L"ServerURL"}) dw::WriteSetting(name, L"||");
  wizard.Close();
  return saved ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::printf("usage: wizard_screens <folder>\n");
    return 2;
  }
  std::wstring folder = argv[1];
  if (folder.back() != L'\\') folder += L'\\';
  return Run(folder);
}
