// The real guard end to end: vtdwsentry.exe hosting the real interception core and hook library,
// a dialer calling RasDialW, and the alert answered with the clicks a user would make (BM_CLICK on
// the dialog's radio buttons, "Ok" and its close button). Also: one guard per session, closing by
// the console's message (the hook library leaves every process), and the tray menu starting the
// console with its switches.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GuardDriver.h"
#include "GuardMessages.h"
#include "Handle.h"
#include "ProductRegistry.h"
#include "RulesHelper.h"
#include "RunProcess.h"

namespace {

using namespace guardtest;
namespace guard = dw::guard;

// Whether any process has the hook library loaded.
bool AnyProcessHoldsHookLibrary() {
  dw::ScopedFileHandle processes(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W process{};
  process.dwSize = sizeof(process);
  if (!processes || !Process32FirstW(processes.Get(), &process)) return false;
  do {
    dw::ScopedFileHandle modules(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process.th32ProcessID));
    MODULEENTRY32W module{};
    module.dwSize = sizeof(module);
    if (!modules || !Module32FirstW(modules.Get(), &module)) continue;
    do {
      if (_wcsicmp(module.szModule, L"vthook.dll") == 0) return true;
    } while (Module32NextW(modules.Get(), &module));
  } while (Process32NextW(processes.Get(), &process));
  return false;
}

std::string ReadAll(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Posts the console's close message to the running guard and waits until its window is gone.
bool CloseRunningGuard() {
  if (const HWND window = GuardProcess::Window()) PostMessageW(window, guard::kMsgCloseGuard, 0, 0);
  return WaitFor([] { return GuardProcess::Window() == nullptr; }, 60000);
}

constexpr wchar_t kLayersKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";

std::optional<std::wstring> LayerValue(const std::wstring& program) {
  wchar_t value[64] = {};
  DWORD size = sizeof(value) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, kLayersKey, dw::UpperPath(program).c_str(), RRF_RT_REG_SZ, nullptr, value,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

// With the service program installed beside it but its pipe not ready, the guard sets the
// "RUNASADMIN" layer for itself and starts again; the new instance removes the value and stays.
TEST(GuardStartUp, WithoutTheServicesPipeTheGuardRestartsOnceUnderTheAdministratorLayer) {
  const std::wstring folder = Folder() + L"elevation\\";
  const std::wstring program = folder + L"vtdwsentry.exe";
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kLayersKey, dw::UpperPath(program).c_str());
  GuardProcess first(folder);
  ASSERT_NE(first.Handle(), nullptr);
  EXPECT_TRUE(first.Ended(60000));
  EXPECT_TRUE(WaitFor([] { return GuardProcess::Window() != nullptr; }, 60000)) << "the restarted guard runs";
  EXPECT_TRUE(WaitFor([&] { return !LayerValue(program).has_value(); }, 60000)) << "and removed the layer again";
  EXPECT_TRUE(CloseRunningGuard());
}

// "/d=60": the guard waits for the service's activation event before its start-up (which writes
// the "Guard" setting), and goes on as soon as the event is set.
TEST(GuardStartUp, TheDelaySwitchWaitsForTheServiceActivation) {
  const std::wstring before = dw::ReadSetting(L"Guard");
  dw::WriteSetting(L"Guard", L"|ONEXECUTESCAN|");
  GuardProcess guard(Folder() + L"lone\\", L"/d=60");
  ASSERT_NE(guard.Handle(), nullptr);
  ASSERT_TRUE(WaitFor([] { return GuardProcess::Window() != nullptr; }, 60000));
  dw::ScopedHandle activated;
  ASSERT_TRUE(WaitFor(
      [&] {
        activated.Reset(OpenEventW(EVENT_MODIFY_STATE, FALSE, guard::kServiceActivatedEvent));
        return activated.Valid();
      },
      60000));
  EXPECT_EQ(dw::ReadSetting(L"Guard"), L"|ONEXECUTESCAN|") << "the start-up waits";

  const ULONGLONG setAt = GetTickCount64();
  // Set again while polling: the guard resets the event once it has made it.
  EXPECT_TRUE(WaitFor(
      [&] {
        SetEvent(activated.Get());
        return dw::ReadSetting(L"Guard") == L"|IDS|";
      },
      30000));
  EXPECT_LT(GetTickCount64() - setAt, 30000u) << "well before the 60 seconds";
  EXPECT_TRUE(CloseRunningGuard());
  EXPECT_TRUE(guard.Ended(30000));
  dw::WriteSetting(L"Guard", before);
}

// The tray menu's "Exit" asks first: "No" keeps the guard, "Yes" ends it.
TEST(GuardStartUp, ExitFromTheTrayMenuAsksBeforeTheGuardEnds) {
  GuardProcess guard(Folder() + L"lone\\");
  ASSERT_NE(guard.Handle(), nullptr);
  ASSERT_TRUE(WaitFor([] { return GuardProcess::Window() != nullptr; }, 60000));
  for (const wchar_t* answer : {L"No", L"Yes"}) {
    PostMessageW(GuardProcess::Window(), WM_COMMAND, MAKEWPARAM(guard::kCmdExit, 0), 0);
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = FindWindowW(L"TaMessageBox", nullptr)) != nullptr &&
                                     FindControl(box, L"Button", answer) != nullptr; }, 60000));
    EXPECT_TRUE(HasText(AlertSeen{true, Controls(box)},
                        L"Do you really want to exit the Vantrel Guard? If the Guard does not run, the Malware "
                        L"protection is not active."));
    SendMessageW(FindControl(box, L"Button", answer), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([] { return FindWindowW(L"TaMessageBox", nullptr) == nullptr; }, 30000));
    EXPECT_EQ(guard.Ended(answer == std::wstring(L"Yes") ? 30000 : 0), answer == std::wstring(L"Yes"));
  }
}

class GuardEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    guard_ = new GuardProcess();
    ready_ = guard_->Handle() != nullptr && guard_->Intercepting();
  }
  static void TearDownTestSuite() {
    delete guard_;
    guard_ = nullptr;
    for (const std::wstring& program : programs_) dw::DeleteRuleValue(dw::UpperPath(program));
  }
  void SetUp() override { ASSERT_TRUE(ready_) << "the guard did not start intercepting"; }

  // A copy of the dialer under a name of its own, so that each case has its own rule.
  static std::wstring Dialer(const std::wstring& name) {
    const std::wstring path = Folder() + name;
    CopyFileW((Folder() + L"dialer.exe").c_str(), path.c_str(), FALSE);
    dw::DeleteRuleValue(dw::UpperPath(path));
    programs_.push_back(path);
    return name;
  }

  static inline GuardProcess* guard_ = nullptr;
  static inline bool ready_ = false;
  static inline std::vector<std::wstring> programs_;
};

struct DialCase {
  const char* name;
  const wchar_t* press;        // radio button before "Ok", "" for "Ok" alone, "Close" for the close button
  std::vector<long long> results;  // of the dial calls that returned
  DWORD exitCode;
  const wchar_t* stored;        // marker of the stored rule; nullptr: none stored
  bool nextAlerts;              // whether the next dial of the program alerts again
  std::vector<long long> nextResults;
  DWORD nextExitCode;
};

class GuardDialCases : public GuardEndToEnd, public ::testing::WithParamInterface<DialCase> {};

TEST_P(GuardDialCases, TheAlertAnswerDecidesTheDial) {
  const DialCase& c = GetParam();
  const std::wstring program = Dialer(std::wstring(L"dialer_") + std::wstring(c.name, c.name + strlen(c.name)) + L".exe");
  const std::wstring fullPath = dw::UpperPath(Folder() + program);

  AlertSeen seen;
  const DialRun run = DialAndAnswer(program, std::wstring(c.press), seen);
  ASSERT_TRUE(seen.shown);
  EXPECT_TRUE(HasText(seen, fullPath)) << "the file name label holds the program's path";
  EXPECT_TRUE(HasText(seen, L"Found a possible dialer"));
  EXPECT_TRUE(HasText(seen, L"ALERT!"));
  EXPECT_EQ(run.results, c.results);
  EXPECT_EQ(run.exitCode, c.exitCode);

  const std::wstring stored = dw::ReadRuleText(fullPath);
  if (c.stored) {
    EXPECT_NE(stored.find(c.stored), std::wstring::npos) << "rule: " << std::string(stored.begin(), stored.end());
  } else {
    EXPECT_EQ(stored, L"");
  }

  AlertSeen again;
  const DialRun next = DialAndAnswer(program, c.nextAlerts ? std::optional<std::wstring>(L"Allow") : std::nullopt, again);
  EXPECT_EQ(again.shown, c.nextAlerts);
  EXPECT_EQ(next.results, c.nextResults);
  EXPECT_EQ(next.exitCode, c.nextExitCode);
}

// Wine's RasDialW answers 1 without dialing; a dial the guard denies answers 635; a dialer the
// guard ends leaves no result and exits with 0.
INSTANTIATE_TEST_SUITE_P(
    Answers, GuardDialCases,
    ::testing::Values(
        DialCase{"deny", L"", {}, 0, nullptr, true, {1}, kActorNormalExit},
        DialCase{"close", L"Close", {kDialDenied}, kActorNormalExit, nullptr, true, {1}, kActorNormalExit},
        DialCase{"allow", L"Allow", {1}, kActorNormalExit, nullptr, true, {1}, kActorNormalExit},
        DialCase{"alwaysallow", L"Always allow", {1}, kActorNormalExit, L"EXCLUDE|", false, {1}, kActorNormalExit},
        DialCase{"alwaysdeny", L"Always deny", {}, 0, L"INCLUDE|", false, {}, 0}),
    [](const ::testing::TestParamInfo<DialCase>& info) { return std::string(info.param.name); });

TEST_F(GuardEndToEnd, ASecondGuardEndsAtOnce) {
  GuardProcess second;
  ASSERT_NE(second.Handle(), nullptr);
  EXPECT_TRUE(second.Ended(30000));
  DWORD exitCode = 1;
  GetExitCodeProcess(second.Handle(), &exitCode);
  EXPECT_EQ(exitCode, 0u);
  EXPECT_NE(GuardProcess::Window(), nullptr);  // the first one still runs
}

TEST_F(GuardEndToEnd, TheTrayMenuStartsTheConsoleWithItsSwitches) {
  const std::wstring calls = Folder() + L"console_calls.txt";
  DeleteFileW(calls.c_str());
  const struct {
    UINT command;
    const char* line;
  } cases[] = {{guard::kCmdScanNow, "[/s]\n"}, {guard::kCmdUpdateNow, "[/u]\n"}, {guard::kCmdOpenConsole, "[]\n"}};
  std::string expected;
  for (const auto& c : cases) {
    PostMessageW(GuardProcess::Window(), WM_COMMAND, MAKEWPARAM(c.command, 0), 0);
    expected += c.line;
    EXPECT_TRUE(WaitFor([&] { return ReadAll(calls) == expected; }, 60000)) << ReadAll(calls);
  }
}

// Last: it ends the guard.
TEST_F(GuardEndToEnd, ZTheConsolesMessageClosesTheGuardAndTheHookLibraryLeaves) {
  ASSERT_NE(GuardProcess::Window(), nullptr);
  PostMessageW(GuardProcess::Window(), guard::kMsgCloseGuard, 0, 0);
  EXPECT_TRUE(guard_->Ended(120000));
  EXPECT_TRUE(WaitFor([] { return !AnyProcessHoldsHookLibrary(); }, 60000));
  const dw::ScopedHandle interception(OpenMutexW(SYNCHRONIZE, FALSE, guard::kInterceptionMutex));
  EXPECT_FALSE(interception);
}

}  // namespace
