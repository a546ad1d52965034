// The Security Wizard end to end: vtdwassist.exe from the suite folder, clicked through all of its
// pages against the local update server (with_http_server.sh): the update, a scan of a folder with
// two dialers, the guard's autostart and the guard's start; and its texts reloaded on a language
// change.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ConsoleValues.h"
#include "FileSystem.h"
#include "SuiteOnLocalServer.h"
#include "ProductRegistry.h"
#include "ScratchFolder.h"
#include "WizardDriver.h"

namespace {

using namespace wizardtest;

constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"Vantrel DialWard";
constexpr wchar_t kUpdateCompleted[] = L"Update process was finished successfully.";
constexpr char kInstalledContent[] = "a new language";

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::wstring RunValue() {
  wchar_t text[2 * MAX_PATH] = {};
  DWORD size = sizeof(text);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kRunKey, kRunValue, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) {
    return {};
  }
  return text;
}

std::wstring InstalledFile() { return guardtest::Folder() + L"update-test-output\\xx-test.lng"; }

// How one run through the wizard goes.
struct WizardCase {
  const char* name;
  bool updateInstallsFile;
  const wchar_t* lastScanBefore;  // nullptr: no value
  bool autostart;                 // "Automatically start DialWard with Windows."
  bool activateGuard;             // "Activate the DialWard Guard now"
  bool guardRunsBefore;
  long guardsStartedByWizard;
};

void PrintTo(const WizardCase& c, std::ostream* out) { *out << c.name; }

constexpr WizardCase kCases[] = {
    {"first start, update installs a file, guard turned on", true, L"|1000|7|", true, true, false, 1},
    {"nothing to update, prevention turned off", false, nullptr, false, false, false, 0},
    {"guard already running", false, L"|5|not a number|", true, true, true, 0},
};

// What the step indicator, the title and the help panel show on a page.
struct PageLook {
  const wchar_t* step;
  int barWidth;
  const wchar_t* help;
};

void ExpectLook(HWND window, const PageLook& look) {
  EXPECT_TRUE(Shows(window, L"Static", look.step)) << Narrow(look.step);
  EXPECT_EQ(StepBarWidth(window), look.barWidth) << Narrow(look.step);
  EXPECT_EQ(HelpTitle(window), look.help);
}

class WizardFlowTest : public ::testing::TestWithParam<WizardCase> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dwtest::Environment(L"DW_TEST_HTTP_PORT").empty()) << "run through with_http_server.sh";
    dw::SetProductKey(dw::kDialWardProductKey);
    ASSERT_TRUE(dwtest::UseLocalServerForUpdates());
    dw::WriteSetting(L"News", L"||");
    const std::wstring settings = dw::ProductSubkey(L"Settings");
    for (const wchar_t* name : {L"Download", L"LastScan", L"Position"}) {
      RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, settings.c_str(), name);
    }
    // A value the wizard must replace or remove.
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kRunKey, kRunValue, REG_SZ, L"stale", sizeof(L"stale"));
    DeleteFileW(InstalledFile().c_str());
  }
  void TearDown() override {
    dwtest::ForgetLocalServerForUpdates();
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kRunKey, kRunValue);
    DeleteFileW(InstalledFile().c_str());
    RemoveDirectoryW((guardtest::Folder() + L"update-test-output").c_str());
    // A guard the wizard started.
    if (const HWND guard = guardtest::GuardProcess::Window()) PostMessageW(guard, dw::guard::kMsgCloseGuard, 0, 0);
    EXPECT_TRUE(WaitFor([] { return guardtest::GuardProcess::Window() == nullptr; }, 60000));
  }

  static void ServeUpdate(bool withFile) {
    if (withFile) {
      ASSERT_TRUE(dwtest::ServeOneFileUpdate(L"update-file", "update-test-output\\xx-test.lng", kInstalledContent));
      ASSERT_TRUE(CopyFileW(dwtest::Served(L"update.ini").c_str(), dwtest::Served(L"checkupdatev2\\index").c_str(),
                            FALSE));
    } else {
      ASSERT_TRUE(dwtest::WriteBytes(dwtest::Served(L"checkupdatev2\\index"), "[General]\r\nstatus=0\r\nnum=0\r\n"));
    }
  }
};

TEST_P(WizardFlowTest, RunsThroughAllPages) {
  const WizardCase& c = GetParam();
  ServeUpdate(c.updateInstallsFile);
  if (c.lastScanBefore) dw::WriteSetting(L"LastScan", c.lastScanBefore);
  std::unique_ptr<guardtest::GuardProcess> runningGuard;
  if (c.guardRunsBefore) {
    runningGuard = std::make_unique<guardtest::GuardProcess>();
    ASSERT_TRUE(WaitFor([] { return guardtest::GuardProcess::Window() != nullptr; }, 60000)) << "no guard";
  }

  WizardProcess wizard;
  const HWND window = wizard.Window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(guardtest::WindowText(window), L"Vantrel DialWard 3.5 - Security Wizard");
  // A first start: the stored options carry the names of found dialers.
  EXPECT_EQ(dw::ReadSetting(L"Download"), L"|ID_LANGUAGES|ID_HELP|ID_SUBMITNAMES|");
  ExpectLook(window, {L"Update", 20, L"Welcome"});

  ASSERT_TRUE(Press(window, L"Next"));
  ASSERT_TRUE(WaitFor([&] { return Shows(window, L"Button", L"Update Now"); }, 20000));
  ExpectLook(window, {L"Update", 20, L"Update options"});

  // "Update Now" stores the four boxes as they are (betas off).
  ASSERT_TRUE(Press(window, L"Update Now"));
  ASSERT_TRUE(WaitFor([&] { return Shows(window, L"Static", kUpdateCompleted); }, kUpdateLimitMs));
  EXPECT_EQ(dw::ReadSetting(L"Download"), L"|ID_LANGUAGES|ID_HELP|ID_SUBMITFILES|");
  EXPECT_EQ(dwtest::ReadBytes(InstalledFile()), c.updateInstallsFile ? kInstalledContent : "");
  ASSERT_TRUE(WaitFor([&] { return Shows(window, L"Button", L"Next"); }, 20000));
  EXPECT_FALSE(Shows(window, L"TLink", L"Back to the Security Status"));
  ExpectLook(window, {L"Update", 20, L"Updating"});

  // The scan page offers only "Scan folder" until a scan has started.
  ASSERT_TRUE(Press(window, L"Next"));
  ASSERT_TRUE(WaitFor([&] { return Shows(window, L"Button", L"Scan folder"); }, 20000));
  EXPECT_FALSE(Shows(window, L"Button", L"Next"));
  ExpectLook(window, {L"Clean Computer", 129, L"Clean computer"});
  const int64_t scanStart = dw::LocalUnixNow();
  ASSERT_TRUE(Press(window, L"Scan folder"));
  const std::string scanSet = ScanOnly(wizard.Id(), guardtest::Folder() + L"fixtures\\dialers");
  ASSERT_EQ(scanSet, "");
  ASSERT_TRUE(WaitFor([&] { return Shows(window, L"Button", L"Quarantine selected objects"); }, kScanLimitMs));
  EXPECT_FALSE(Shows(window, L"Button", L"Scan folder"));
  EXPECT_EQ(consoletest::ListRows(ChildOfClass(window, L"SysListView32"), wizard.Id()).size(), 2u);
  // The wizard's scan alone counts, whatever was stored before.
  const std::vector<std::wstring> lastScan = dw::console::BarFields(dw::ReadSetting(L"LastScan"));
  ASSERT_EQ(lastScan.size(), 2u);
  EXPECT_GE(_wtoi64(lastScan[0].c_str()), scanStart - 5);
  EXPECT_EQ(lastScan[1], L"2");

  ASSERT_TRUE(Press(window, L"Next"));
  const HWND autostart = FindControl(window, L"Button", L"Automatically start DialWard with Windows.");
  const HWND activate = FindControl(window, L"Button", L"Activate the DialWard Guard now");
  ASSERT_TRUE(WaitFor([&] { return Visible(autostart) && Visible(activate); }, 20000));
  ExpectLook(window, {L"Dialer Prevention", 272, L"Dialer prevention"});
  SendMessageW(autostart, BM_SETCHECK, c.autostart ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageW(activate, BM_SETCHECK, c.activateGuard ? BST_CHECKED : BST_UNCHECKED, 0);

  // The guards the wizard starts from here on (it starts nothing else from these two pages).
  const long startedBefore = wizard.StartedProcesses();
  ASSERT_GE(startedBefore, 0) << "the job object does not count the processes";
  ASSERT_TRUE(Press(window, L"Next"));
  ASSERT_TRUE(WaitFor([&] { return Shows(window, L"Button", L"Close setup wizard"); }, 20000));
  ExpectLook(window, {L"Finished", 394, L"Finished"});
  const std::wstring command = L"\"" + guardtest::Folder() + L"vtdwsentry.exe\" /d=60";
  if (c.autostart) {
    EXPECT_EQ(_wcsicmp(RunValue().c_str(), command.c_str()), 0) << Narrow(RunValue());
  } else {
    EXPECT_EQ(RunValue(), L"");
  }
  if (c.activateGuard) {
    EXPECT_TRUE(WaitFor([] { return guardtest::GuardProcess::Window() != nullptr; }, 60000)) << "no guard runs";
  }

  ASSERT_TRUE(Press(window, L"Close setup wizard"));
  ASSERT_TRUE(wizard.Ended(60000));
  EXPECT_EQ(wizard.StartedProcesses() - startedBefore, c.guardsStartedByWizard);
  if (runningGuard) {
    EXPECT_FALSE(runningGuard->Ended(0)) << "the running guard was replaced";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WizardFlowTest, ::testing::ValuesIn(kCases));

// The console's language change (message 1059): the wizard takes its texts from the newly chosen
// file at once, the help panel's included. Before it, the installed English file gives the panel its
// text.
TEST(WizardLanguage, TheLanguageChangeMessageReloadsTheTextsAndTheHelpPanel) {
  dw::SetProductKey(dw::kDialWardProductKey);
  const std::wstring productKey = dw::ProductSubkey(L"");
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, productKey.c_str(), L"Language");
  const std::wstring file = guardtest::Folder() + L"Languages\\xx-wz.lng";
  ASSERT_TRUE(dwtest::WriteUtf16(file, L"[languageinfo]\r\nversion=2.0\r\nlanguage=Testish\r\n"
                                       L"[DialWard Wizard]\r\nhelpBox1Caption=Willkommen\r\n"
                                       L"btnWelcomeNext=Weiter\r\n"));
  WizardProcess wizard;
  const HWND window = wizard.Window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(HelpTitle(window), L"Welcome");

  const wchar_t code[] = L"xx-wz";
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, productKey.c_str(), L"Language", REG_SZ, code, sizeof(code)),
            ERROR_SUCCESS);
  PostMessageW(window, dw::guard::kMsgLanguageChanged, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return HelpTitle(window) == L"Willkommen"; }, 20000)) << Narrow(HelpTitle(window));
  EXPECT_TRUE(Shows(window, L"Button", L"Weiter"));

  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, productKey.c_str(), L"Language");
  EXPECT_TRUE(wizard.Close());
  DeleteFileW(file.c_str());
}

}  // namespace
