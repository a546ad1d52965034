// console_screens.exe <folder>: shows the console's pages one after the other and saves the whole
// screen at each as a bitmap in <folder>, to be looked at by eye (not a test; scripts/screenshots.sh
// runs it on virtual displays of several sizes):
//   status.bmp        the Security Status page
//   scan-running.bmp  the scan page while it scans the Windows folder
//   scan-done.bmp     the scan page after a scan of the fixture dialers, with its results
//   preferences.bmp   the Configuration page
//   rules.bmp         its "Allowed dialers" tab with an allowed, a denied and a per-behaviour rule
//   ruleset.bmp       the ruleset form over it, for the first rule
//   proxy.bmp         the proxy dialog with a proxy and an account entered
//   quarantine.bmp    the Quarantine page with two entries
//   update.bmp        the update page while it downloads (only with the update tests' local
//                     server, whose port and folder come in DW_TEST_HTTP_PORT and DW_TEST_HTTP_ROOT)
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ConfigurationDriver.h"
#include "EngineApi.h"
#include "LocalServer.h"
#include "ProductRegistry.h"
#include "ScratchFolder.h"
#include "ScreenCapture.h"

namespace {

using namespace consoletest;
using screens::SaveScreen;
using screens::Settle;

// Starts a scan of `folder`; false when the scan-set dialog could not be used.
bool StartScan(const ConsoleProcess& console, HWND window, const std::wstring& folder) {
  const ScanSet set = PrepareScanSet(console, window, folder, false);
  if (!set.error.empty()) {
    std::printf("the scan could not be set up: %s\n", set.error.c_str());
    return false;
  }
  PostClick(FindControl(set.dialog, L"Button", L"OK"));
  return WaitFor([&] { return !IsWindowVisible(set.dialog); }, 30000);
}

bool ScanEnded(HWND window) {
  return Visible(FindControl(window, L"Button", L"Scan for dialers")) &&
         !Visible(FindControl(window, L"Button", L"Abort scan"));
}

// The rules tab, the ruleset form and the proxy dialog, each with something in it. The rules and
// the proxy stored here are removed again.
bool SaveConfigurationDialogs(const ConsoleProcess& console, const std::wstring& folder) {
  ClearConfiguration();
  StoreRule(guardtest::Folder() + L"fixtures\\clean.exe", dw::kRuleExclude);
  StoreRule(L"C:\\Program Files\\Dialer\\premium-dialer.exe", dw::kRuleInclude);
  StoreRule(L"C:\\Users\\Public\\Downloads\\setup-tool.exe", dw::kRulePerBehavior, L"1", L"9");
  dw::WriteSetting(L"Connection", L"|ID_PROXY|ID_AUTHENTICATION|proxy.example.lan|3128|alice||ID_BASIC|");
  bool saved = false;
  const ConfigurationPage page = OpenConfiguration(console);  // the page reads the rules again
  if (ShowRulesTab(console, page)) {
    SelectRow(page.rules, console.Id(), 0);
    Settle();
    saved = SaveScreen(folder + L"rules.bmp");
    PostClick(FindControl(page.rulesSheet, L"Button", L"Edit rule"));
    if (const HWND form = TopWindow(console.Id(), kRulesetFormClass)) {
      Settle();
      saved &= SaveScreen(folder + L"ruleset.bmp");
      PostClick(FindControl(form, L"Button", L"Cancel"));
      AwaitClosed(form, page.window);
    } else {
      saved = false;
    }
    ClickTab(page.tabs, console.Id(), 0);
    WaitFor([&] { return Visible(FindControl(page.window, L"Button", L"Connection settings")); }, 10000);
  }
  PostClick(FindControl(page.window, L"Button", L"Connection settings"));
  if (const HWND proxy = TopWindow(console.Id(), kProxyDialogClass)) {
    SendMessageW(FieldAfter(proxy, L"Password:"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"secret"));
    Settle();
    saved &= SaveScreen(folder + L"proxy.bmp");
    PostClick(FindControl(proxy, L"Button", L"Cancel"));
    AwaitClosed(proxy, page.window);
  } else {
    saved = false;
  }
  ClearConfiguration();
  if (!saved) std::printf("the Configuration page's tab or dialogs could not be shown\n");
  return saved;
}

// Two copies of fixture dialers put into the console's quarantine, then the page. The entries are
// removed again.
bool SaveQuarantinePage(const ConsoleProcess& console, HWND window, const std::wstring& folder) {
  const std::wstring quarantine = guardtest::Folder() + L"Quarantine\\";
  dwtest::RemoveTree(quarantine);
  CreateDirectoryW(quarantine.c_str(), nullptr);
  const HMODULE module = LoadLibraryW((guardtest::Folder() + L"engine.dll").c_str());
  dw::engine::Exports engine;
  if (!module || !engine.Bind(module).empty() || engine.SetQuarantineDirectoryPath(quarantine.c_str()) != 1) return false;
  dwtest::TempFolder scratch;
  const std::pair<const wchar_t*, const wchar_t*> entries[] = {{L"dialer_ras.exe", L"Heuristic.Dialer.RAS"},
                                                               {L"dialer_tapi.exe", L"Heuristic.Dialer.TAPI"}};
  for (const auto& [file, name] : entries) {
    const std::wstring copy = scratch / file;
    if (!CopyFileW((guardtest::Folder() + L"fixtures\\" + file).c_str(), copy.c_str(), FALSE) ||
        engine.RemoveInfection(1, copy.c_str(), name, 9, 1) != 1) {
      return false;
    }
  }
  Click(FindControl(window, L"Button", L"Quarantine"));
  Settle();
  const bool saved = SaveScreen(folder + L"quarantine.bmp");
  (void)console;
  dwtest::RemoveTree(quarantine);
  return saved;
}

// An update of one file that trickles in, shown while it downloads, then cancelled.
bool SaveUpdatePage(HWND window, const std::wstring& folder) {
  if (dwtest::Environment(L"DW_TEST_HTTP_PORT").empty()) return true;  // no server: no picture
  dw::WriteSetting(L"UpdateServer", L"|" + dwtest::ServerAddress() + L"/|");
  dw::WriteSetting(L"Corporate", L"|YES|");
  dw::WriteSetting(L"ServerURL", L"|" + dwtest::ServerAddress() + L"/|");
  CreateDirectoryW(dwtest::Served(L"checkupdatev2").c_str(), nullptr);
  const std::string url = [] {
    const std::wstring wide = dwtest::Url(L"/trickle/4000");
    return std::string(wide.begin(), wide.end());
  }();
  dwtest::WriteBytes(dwtest::Served(L"index"), "ok");
  dwtest::WriteBytes(dwtest::Served(L"checkupdatev2\\index"),
                     "[General]\r\nstatus=0\r\nnum=1\r\n[1]\r\npath=update-screens\\language.bin\r\n"
                     "name=Language\r\ndesc=Lang - 2.0\r\nsize=4000\r\n"
                     "md5=88974b516f630da4b385514730b16cc0\r\nURL=" + url + "\r\n");
  Click(FindControl(window, L"Button", L"Security Status"));
  Click(FindControl(window, L"Button", L"Update Now"));
  const HWND bar = FindVisibleControl(window, L"msctls_progress32", L"");
  const bool moving = bar && WaitFor([&] { return SendMessageW(bar, PBM_GETPOS, 0, 0) > 1000; }, 60000);
  const bool saved = moving && SaveScreen(folder + L"update.bmp");
  Click(FindControl(window, L"Button", L"Cancel"));
  WaitFor([&] { return Visible(FindControl(window, L"Static", L"Update process was terminated.")); }, 30000);
  Click(FindControl(window, L"TLink", L"Back to the Security Status"));
  for (const wchar_t* name : {L"UpdateServer", L"Corporate", L"ServerURL"}) dw::WriteSetting(name, L"||");
  if (!saved) {
    std::printf("the update page could not be shown downloading: %ls\n",
                WindowText(FirstOfClass(window, L"RICHEDIT50W")).c_str());
  }
  return saved;
}

int Run(const std::wstring& folder) {
  dw::SetProductKey(dw::kDialWardProductKey);
  // A stored update keeps the first-start question away; the pages show as a user sees them later.
  dw::WriteSetting(L"LastUpdated", L"|" + std::to_wstring(time(nullptr)) + L"|");
  CreateDirectoryW(folder.c_str(), nullptr);
  ConsoleProcess console;
  const HWND window = console.Window();
  if (!window) {
    std::printf("the console did not show its window\n");
    return 1;
  }
  Settle();
  bool saved = SaveScreen(folder + L"status.bmp");

  wchar_t windows[MAX_PATH + 1] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  if (StartScan(console, window, windows) &&
      WaitFor([&] { return Visible(FindControl(window, L"Button", L"Abort scan")); }, 30000)) {
    Sleep(1000);
    saved &= SaveScreen(folder + L"scan-running.bmp");
    PostClick(FindControl(window, L"Button", L"Abort scan"));
    WaitFor([&] { return ScanEnded(window); }, 30000);
  } else {
    saved = false;
  }
  if (StartScan(console, window, guardtest::Folder() + L"fixtures") && WaitFor([&] { return ScanEnded(window); }, 60000)) {
    Settle();
    saved &= SaveScreen(folder + L"scan-done.bmp");
  } else {
    saved = false;
  }

  PostClick(FindControl(window, L"Button", L"Configuration"));
  Settle();
  saved &= SaveScreen(folder + L"preferences.bmp");
  saved &= SaveConfigurationDialogs(console, folder);
  saved &= SaveQuarantinePage(console, window, folder);
  saved &= SaveUpdatePage(window, folder);
  console.Close();
  return saved ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::printf("usage: console_screens.exe <folder>\n");
    return 2;
  }
  std::wstring folder = argv[1];
  if (folder.back() != L'\\') folder += L'\\';
  return Run(folder);
}
