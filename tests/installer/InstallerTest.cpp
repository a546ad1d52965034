// The setup program end to end in a prefix of its own: a silent installation into a folder with
// blanks and letters outside ASCII runs the service and sets the Run value; the guard, started as
// a logon starts it, alerts a dial (the 32-bit suite on 64-bit Windows runs its process-start
// notifier instead); an upgrade over the running suite keeps a rule; a second setup started
// meanwhile ends with its message; one that cannot write its files gives up and leaves the earlier
// installation protecting; the uninstaller, with the console open, leaves no service, Run value,
// hooked process or program folder, and keeps the quarantine; the program folder (the default one
// and one chosen with /D=) and the data folders carry the suite's protected access list.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AccessList.h"
#include "GuardDriver.h"
#include "Handle.h"
#include "OsUnit.h"
#include "ProductRegistry.h"
#include "RulesHelper.h"
#include "RunProcess.h"

namespace {

using guardtest::WaitFor;

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"Vantrel DialWard";
constexpr wchar_t kService[] = L"vtDialWard";
constexpr wchar_t kNotifierService[] = L"vtexec";
constexpr DWORD kSetupLimitMs = 300000;

std::wstring Environment(const wchar_t* name) {
  wchar_t value[MAX_PATH * 2] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, ARRAYSIZE(value));
  return length > 0 && length < ARRAYSIZE(value) ? value : L"";
}

// The setup of this build, as a Windows path to the Linux file.
std::wstring SetupProgram() {
  std::wstring path = Environment(L"DW_SETUP_PROGRAM");
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path.empty() ? path : L"Z:" + path;
}

std::wstring ProgramFiles() {
  wchar_t folder[MAX_PATH] = {};
  GetEnvironmentVariableW(L"ProgramFiles", folder, MAX_PATH);
  return folder;
}

// Blanks and letters outside ASCII, as users name folders.
const std::wstring kInstallFolder = ProgramFiles() + L"\\Vantrel DialWard \u00dcbung \u65e5\u672c";

std::wstring RunValue() {
  wchar_t value[1024] = {};
  DWORD size = sizeof(value) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kRunKey, kRunValue, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    return {};
  }
  return value;
}

// The state of the protection service (or of `name`); 0 when it is not installed.
DWORD ServiceState(const wchar_t* name = kService) {
  const dw::ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const dw::ScopedServiceHandle service(manager ? OpenServiceW(manager.Get(), name, SERVICE_QUERY_STATUS) : nullptr);
  SERVICE_STATUS status{};
  if (!service || !QueryServiceStatus(service.Get(), &status)) return 0;
  return status.dwCurrentState;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Runs the setup with `arguments` and waits for it; its exit code.
DWORD RunSetup(const std::wstring& arguments) {
  const auto run = dw::test::RunProcess(L"\"" + SetupProgram() + L"\" " + arguments, kSetupLimitMs);
  return run.started ? run.exitCode : ~0u;
}

DWORD Install() { return RunSetup(L"/S /D=" + kInstallFolder); }

// The uninstaller hands over to a copy of itself and ends at once: done is when the folder is gone.
bool Uninstall(const std::wstring& arguments = L"") {
  const auto run = dw::test::RunProcess(L"\"" + kInstallFolder + L"\\uninstall.exe\" /S " + arguments, kSetupLimitMs);
  return run.started && WaitFor([] { return !Exists(kInstallFolder); }, kSetupLimitMs);
}

// A process started from a command line as the shell starts the Run values at logon.
dw::ScopedHandle StartCommand(std::wstring line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return {};
  dw::ScopedHandle thread(info.hThread);
  return dw::ScopedHandle(info.hProcess);
}

// Whether a guard runs and answers that it intercepts, within two minutes.
bool GuardIntercepts() {
  return WaitFor(
      [] {
        DWORD_PTR running = 0;
        const HWND guard = guardtest::GuardProcess::Window();
        return guard &&
               SendMessageTimeoutW(guard, dw::guard::kMsgStartInterception, 0, 0, SMTO_ABORTIFHUNG, 60000, &running) &&
               running == 1;
      },
      120000);
}

std::wstring DataFolder() {
  wchar_t data[MAX_PATH] = {};
  GetEnvironmentVariableW(L"ProgramData", data, MAX_PATH);
  return std::wstring(data) + L"\\Vantrel DialWard";
}

std::wstring TemporaryFolder() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = temp;
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

// The program folder and the data folders carry the protected list: SYSTEM and Administrators
// full, Users read and execute, nothing inherited, nobody else. Read back where the file system
// keeps access lists. Wine 8 keeps none (it turns a list into Unix permission bits and makes one up
// from them on the next open), so there the installed service program's own step is run on the
// installed folders again and must succeed on every one of them: each found where the setup put
// it, none a link, and each taking the list (the list itself is checked in hostile_objects_decisions_tests).
void ExpectProtectedFolders(const std::wstring& programFolder) {
  const std::vector<std::wstring> folders = {programFolder, DataFolder(), DataFolder() + L"\\Quarantine",
                                             DataFolder() + L"\\Logs"};
  for (const std::wstring& folder : folders) {
    ASSERT_TRUE(Exists(folder)) << "missing: " << std::string(folder.begin(), folder.end());
  }
  if (objectstest::FileSystemKeepsAccessLists(TemporaryFolder())) {
    for (const std::wstring& folder : folders) {
      EXPECT_EQ(objectstest::FolderListProblems(objectstest::ReadAccessList(folder)), "")
          << std::string(folder.begin(), folder.end());
    }
    return;
  }
  const auto step = dw::test::RunProcess(L"\"" + programFolder + L"\\vthost.exe\" /protectfolders vtdialward", 60000);
  EXPECT_EQ(step.exitCode, 0u) << "a folder of the installation cannot be protected";
}

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(SetupProgram().empty()) << "DW_SETUP_PROGRAM names no setup";
    dw::SetProductKey(dw::kDialWardProductKey);
  }
  void TearDown() override {
    if (Exists(kInstallFolder + L"\\uninstall.exe")) Uninstall(L"/PURGE");
  }
};

TEST_F(InstallerTest, SilentInstallProtectsAfterLogonAndTheUninstallerTakesItAllAway) {
  ASSERT_EQ(Install(), 0u);
  ExpectProtectedFolders(kInstallFolder);
  EXPECT_TRUE(WaitFor([] { return ServiceState() == SERVICE_RUNNING; }, 60000)) << "the service does not run";
  const std::wstring guard = kInstallFolder + L"\\vtdwsentry.exe";
  ASSERT_EQ(RunValue(), L"\"" + guard + L"\" /d=60");
  for (const wchar_t* file : {L"vthost.exe", L"vtdialward.exe", L"vthook.dll", L"core.dll", L"vtrefresh.dll",
                              L"engine.dll", L"Signatures\\00000001.sig", L"Languages\\en-us.lng"}) {
    EXPECT_TRUE(Exists(kInstallFolder + L"\\" + file)) << "missing: " << std::string(file, file + wcslen(file));
  }

  // The logon: the Run value's command. The guard waits for the service, then intercepts.
  const dw::ScopedHandle started = StartCommand(RunValue());
  ASSERT_TRUE(started);
  ASSERT_TRUE(WaitFor([] { return guardtest::GuardProcess::Window() != nullptr; }, 120000)) << "no guard";
  ASSERT_TRUE(GuardIntercepts()) << "the guard does not intercept";
  if (dw::IsWow64()) {
    // The 32-bit suite on 64-bit Windows hooks nothing: it watches program starts through the
    // process-start notifier service, which must have come with the setup.
    EXPECT_EQ(ServiceState(kNotifierService), static_cast<DWORD>(SERVICE_RUNNING)) << "the notifier does not run";
  } else {
    guardtest::AlertSeen seen;
    const guardtest::DialRun dial = guardtest::DialAndAnswer(L"dialer.exe", L"", seen);
    EXPECT_TRUE(seen.shown) << "the dial raised no alert";
    EXPECT_TRUE(dial.results.empty()) << "the denied dialer dialed";
  }

  // The uninstaller, with the console open.
  const dw::ScopedHandle console = StartCommand(L"\"" + kInstallFolder + L"\\vtdialward.exe\"");
  ASSERT_TRUE(console);
  ASSERT_TRUE(WaitFor([] { return FindWindowW(L"TaDialWard", nullptr) != nullptr; }, 60000)) << "no console";
  ASSERT_TRUE(Uninstall()) << "the program folder is still there";
  EXPECT_EQ(ServiceState(), 0u) << "the service is still installed";
  EXPECT_EQ(ServiceState(kNotifierService), 0u) << "the notifier is still installed";
  EXPECT_EQ(RunValue(), L"");
  EXPECT_EQ(WaitForSingleObject(console.Get(), 30000), WAIT_OBJECT_0) << "the console still runs";
  EXPECT_TRUE(WaitFor([] { return guardtest::GuardProcess::Window() == nullptr; }, 30000)) << "the guard still runs";
  EXPECT_FALSE(guardtest::AnyProcessHoldsHookLibrary()) << "a process still holds the hook library";
  wchar_t data[MAX_PATH] = {};
  GetEnvironmentVariableW(L"ProgramData", data, MAX_PATH);
  EXPECT_TRUE(Exists(std::wstring(data) + L"\\Vantrel DialWard\\Quarantine")) << "the quarantine went too";
}

TEST_F(InstallerTest, UpgradeOverTheRunningSuiteKeepsTheRulesAndASecondSetupMeanwhileEndsWithItsMessage) {
  ASSERT_EQ(Install(), 0u);
  const std::wstring program = L"C:\\DIALWARD-TEST\\TRUSTED.EXE";
  dw::TBehaviorRule rule(false);
  rule.LoadRule(program);
  rule.SetMode(dw::kRuleExclude);
  rule.SaveRule();
  const dw::ScopedHandle guard = StartCommand(RunValue());
  ASSERT_TRUE(WaitFor([] { return guardtest::GuardProcess::Window() != nullptr; }, 120000)) << "no guard";

  // A second setup while this one runs (it holds its mutex from its start to its end).
  const dw::ScopedHandle upgrade = StartCommand(L"\"" + SetupProgram() + L"\" /S /D=" + kInstallFolder);
  ASSERT_TRUE(upgrade);
  ASSERT_TRUE(WaitFor([] { return dw::ScopedHandle(OpenMutexW(SYNCHRONIZE, FALSE, L"vantrel_dwsetup")).Valid(); },
                      60000));
  EXPECT_EQ(RunSetup(L"/S /D=" + kInstallFolder), 3u) << "the second setup did not end at once";

  ASSERT_EQ(WaitForSingleObject(upgrade.Get(), kSetupLimitMs), WAIT_OBJECT_0);
  DWORD exitCode = ~0u;
  GetExitCodeProcess(upgrade.Get(), &exitCode);
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(WaitForSingleObject(guard.Get(), 30000), WAIT_OBJECT_0) << "the earlier guard was not closed";
  EXPECT_TRUE(WaitFor([] { return ServiceState() == SERVICE_RUNNING; }, 60000)) << "the service does not run again";
  EXPECT_TRUE(GuardIntercepts()) << "the upgraded suite does not protect";
  dw::TBehaviorRule kept(false);
  kept.LoadRule(program);
  EXPECT_EQ(kept.Mode, dw::kRuleExclude) << "the rule is gone";
  EXPECT_FALSE(Exists(kInstallFolder + L"\\vtdwsentry.exe.old"));
  EXPECT_FALSE(Exists(kInstallFolder + L"\\vthost.exe.new"));
}

// An upgrade that cannot write one of its files (here a folder holds the name it writes first) gives
// up before it replaced anything: the earlier installation's service and guard protect again.
TEST_F(InstallerTest, AnUpgradeThatCannotWriteItsFilesLeavesTheEarlierInstallationProtecting) {
  ASSERT_EQ(Install(), 0u);
  const std::wstring blocker = kInstallFolder + L"\\vtdwsentry.exe.new";
  ASSERT_TRUE(CreateDirectoryW(blocker.c_str(), nullptr));
  const dw::ScopedHandle guard = StartCommand(RunValue());
  ASSERT_TRUE(GuardIntercepts()) << "the installed guard does not protect";

  EXPECT_EQ(RunSetup(L"/S /D=" + kInstallFolder), 2u) << "the setup did not give up";
  EXPECT_EQ(WaitForSingleObject(guard.Get(), 30000), WAIT_OBJECT_0) << "the setup did not close the guard first";
  EXPECT_TRUE(WaitFor([] { return ServiceState() == SERVICE_RUNNING; }, 60000)) << "the service does not run again";
  EXPECT_TRUE(GuardIntercepts()) << "the earlier guard was not started again";
  for (const wchar_t* file : {L"vthost.exe", L"vtdwsentry.exe", L"vthook.dll", L"core.dll"}) {
    EXPECT_TRUE(Exists(kInstallFolder + L"\\" + file)) << "missing: " << std::string(file, file + wcslen(file));
  }
  // The one file staged before the failure went again.
  EXPECT_FALSE(Exists(kInstallFolder + L"\\vthost.exe.new"));
  // The folder the setup could not write over is the test's own.
  if (const HWND window = guardtest::GuardProcess::Window()) PostMessageW(window, dw::guard::kMsgCloseGuard, 0, 0);
  EXPECT_TRUE(WaitFor([] { return guardtest::GuardProcess::Window() == nullptr; }, 60000));
  EXPECT_TRUE(RemoveDirectoryW(blocker.c_str()));
}

// Without /D= the setup installs into the default folder, which gets the same list.
TEST_F(InstallerTest, TheDefaultFolderAndTheDataFoldersAreProtected) {
  // The program files folder of the setup's kind, as this program (of the same kind) sees it.
  const std::wstring folder = ProgramFiles() + L"\\Vantrel DialWard";
  ASSERT_EQ(RunSetup(L"/S"), 0u);
  ExpectProtectedFolders(folder);
  const auto run = dw::test::RunProcess(L"\"" + folder + L"\\uninstall.exe\" /S /PURGE", kSetupLimitMs);
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(WaitFor([&] { return !Exists(folder); }, kSetupLimitMs)) << "the default folder is still there";
}

// Installed by hand (the folder page's "Install" pressed), the setup ends by opening the wizard.
TEST_F(InstallerTest, InstallationByHandEndsWithTheSecurityWizard) {
  std::wstring line = L"\"" + SetupProgram() + L"\" /D=" + kInstallFolder;
  const dw::ScopedHandle setup = StartCommand(line);
  ASSERT_TRUE(setup);
  HWND install = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        const HWND page = FindWindowW(nullptr, L"Vantrel DialWard Setup: Installation Folder");
        install = page ? guardtest::FindControl(page, L"Button", L"&Install") : nullptr;
        return install != nullptr;
      },
      60000))
      << "no folder page with its Install button";
  PostMessageW(install, BM_CLICK, 0, 0);
  HWND wizard = nullptr;
  EXPECT_TRUE(WaitFor([&] { return (wizard = FindWindowW(L"TDWWizardMainForm", nullptr)) != nullptr; }, 120000))
      << "the wizard did not open";
  // The help panel's title comes only from the installed language file.
  EXPECT_TRUE(WaitFor([&] { return wizard && guardtest::FindControl(wizard, L"Static", L"Welcome"); }, 30000))
      << "the wizard's help panel has no text";
  EXPECT_EQ(WaitForSingleObject(setup.Get(), 60000), WAIT_OBJECT_0);
  EXPECT_TRUE(WaitFor([] { return ServiceState() == SERVICE_RUNNING; }, 60000)) << "the service does not run";
  if (wizard) PostMessageW(wizard, 1058, 0, 0);
  EXPECT_TRUE(WaitFor([] { return FindWindowW(L"TDWWizardMainForm", nullptr) == nullptr; }, 30000));
}

}  // namespace
