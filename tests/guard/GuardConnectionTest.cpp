// The guard stays connected: the real guard, service, core and hook library and a dialing process.
//
// - An alert nobody answers closes itself a little before the service stops waiting: the dial is
//   denied (RasDialW fails, the dialer goes on), the guard is still a monitor with interception
//   running, and the next dial raises the alert again.
// - An answer the guard gives after the service stopped waiting (its alert kept open longer than
//   the service waits) is dropped: that dial was denied, and the next dial is decided by the answer
//   given to its own alert.
// - The installed service stopped and started again (Wine's net.exe): the tray icon shows
//   protection off meanwhile, and within 10 s of the start the guard is a monitor again, its tray
//   icon shows protection on and the next dial raises the alert.
//
// The first two run the service in its console mode with a wait of a few seconds (the test
// variable); the third runs the installed service and the guard as a default installation does,
// without it. That an installed service waits 60 s and a guard's alert 55 s is AnswerWaitTest.cpp's.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "ConsoleService.h"
#include "GuardDriver.h"
#include "MonitorAnswerWait.h"
#include "PipeClient.h"
#include "ProductRegistry.h"
#include "RulesHelper.h"

namespace {

using namespace guardtest;

constexpr DWORD kServiceWaitMs = 8000;
constexpr wchar_t kProgram[] = L"dialer.exe";

// Sets the test variable for the programs started while it lives.
class AnswerWaitVariable {
 public:
  explicit AnswerWaitVariable(DWORD waitMs) {
    SetEnvironmentVariableW(dw::kAnswerWaitTestVariable, std::to_wstring(waitMs).c_str());
  }
  ~AnswerWaitVariable() { SetEnvironmentVariableW(dw::kAnswerWaitTestVariable, nullptr); }
  AnswerWaitVariable(const AnswerWaitVariable&) = delete;
  AnswerWaitVariable& operator=(const AnswerWaitVariable&) = delete;
};

int ProtectionShown() { return GuardProcess::ProtectionShown(); }

// How many of the service's clients are monitors (their names say so), as a plain client sees it.
int MonitorsListed() {
  dwtest::PipeClient looker;
  if (!looker.Connect(L"LOOKER@tester@box")) return -1;
  const auto count = looker.Request(70);
  if (!count) return -1;
  int monitors = 0;
  for (int index = 0; index < std::stoi(*count); ++index) {
    if (looker.Request(71, {std::to_wstring(index)}).value_or(L"").find(L"_MONITOR") != std::wstring::npos) ++monitors;
  }
  return monitors;
}

void ForgetRule() { dw::DeleteRuleValue(dw::UpperPath(Folder() + kProgram)); }

TEST(GuardConnection, AnAlertNobodyAnswersIsDeniedAndTheNextDialAsksAgain) {
  const AnswerWaitVariable variable(kServiceWaitMs);  // the service's and the guard's
  dwtest::ConsoleService service;
  ASSERT_TRUE(service.Ready());
  GuardProcess guardProcess;
  ASSERT_TRUE(guardProcess.Intercepting());
  EXPECT_EQ(ProtectionShown(), 1);
  ForgetRule();

  BackgroundRun dialer(kProgram);
  const HWND alert = AwaitAlert(dialer);
  ASSERT_NE(alert, nullptr);
  const ULONGLONG shown = GetTickCount64();
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(alert); }, kServiceWaitMs + 30000)) << "the alert stayed";
  const ULONGLONG open = GetTickCount64() - shown;
  // It closed itself (nobody else touched it), and before the service stopped waiting.
  EXPECT_GE(open, dw::AlertWaitFor(kServiceWaitMs) / 2);
  EXPECT_LT(open, kServiceWaitMs);
  const DialRun& run = dialer.Wait();
  EXPECT_EQ(run.results, std::vector<long long>{kDialDenied});
  EXPECT_EQ(run.exitCode, kActorNormalExit) << "denied as the close button denies: the dialer goes on";

  EXPECT_EQ(MonitorsListed(), 1);
  EXPECT_EQ(ProtectionShown(), 1);
  AlertSeen again;
  const DialRun allowed = DialAndAnswer(kProgram, std::wstring(L"Allow"), again);
  EXPECT_TRUE(again.shown) << "the next dial raised no alert";
  EXPECT_EQ(allowed.results, std::vector<long long>{1});
}

TEST(GuardConnection, AnAnswerAfterTheServiceStoppedWaitingIsDropped) {
  std::optional<dwtest::ConsoleService> service;
  {
    const AnswerWaitVariable variable(kServiceWaitMs);  // the service's only
    service.emplace();
  }
  ASSERT_TRUE(service->Ready());
  // This guard's alert stays open for 55 s, longer than the service waits.
  GuardProcess guardProcess;
  ASSERT_TRUE(guardProcess.Intercepting());
  ForgetRule();

  BackgroundRun dialer(kProgram);
  const HWND alert = AwaitAlert(dialer);
  ASSERT_NE(alert, nullptr);
  // The service gives up: the dial is denied while the alert is still open.
  const DialRun& run = dialer.Wait();
  EXPECT_EQ(run.results, std::vector<long long>{kDialDenied});
  EXPECT_TRUE(IsWindowVisible(alert));
  // "Allow" now is too late; the next dial gets its own alert, closed without a choice (deny).
  AlertSeen late;
  AnswerAlert(alert, L"Allow", late);
  AlertSeen next;
  const DialRun closed = DialAndAnswer(kProgram, std::wstring(L"Close"), next);
  EXPECT_TRUE(next.shown) << "the next dial raised no alert";
  EXPECT_EQ(closed.results, std::vector<long long>{kDialDenied}) << "the late \"Allow\" decided the next dial";
  // In step again: an answer in time decides its own dial.
  AlertSeen third;
  EXPECT_EQ(DialAndAnswer(kProgram, std::wstring(L"Allow"), third).results, std::vector<long long>{1});
  EXPECT_EQ(MonitorsListed(), 1);
}

// The real service, installed from this folder and removed at the end.
class InstalledService : public ::testing::Test {
 protected:
  static std::wstring Program() { return Folder() + L"vthost.exe"; }
  static bool Reaches(const char* state) {
    return WaitFor([&] { return dw::test::RunProcess(L"sc.exe query vtDialWard").output.find(state) != std::string::npos; },
                   60000);
  }
  void SetUp() override {
    SetEnvironmentVariableW(dw::kAnswerWaitTestVariable, nullptr);
    const auto install = dw::test::RunProcess(L"\"" + Program() + L"\" vtdialward /install silent", 60000);
    ASSERT_EQ(install.exitCode, 0u) << install.output;
    ASSERT_TRUE(Reaches("RUNNING"));
  }
  void TearDown() override {
    dw::test::RunProcess(L"net.exe stop vtDialWard", 60000);
    dw::test::RunProcess(L"\"" + Program() + L"\" /uninstall vtdialward SILENT", 60000);
  }
};

TEST_F(InstalledService, AfterNetStopAndStartTheGuardIsAMonitorAgain) {
  GuardProcess guardProcess;
  ASSERT_TRUE(guardProcess.Intercepting());
  EXPECT_EQ(ProtectionShown(), 1);
  EXPECT_EQ(MonitorsListed(), 1);
  ForgetRule();
  AlertSeen before;
  EXPECT_EQ(DialAndAnswer(kProgram, std::wstring(L"Allow"), before).results, std::vector<long long>{1});
  EXPECT_TRUE(before.shown);

  dw::test::RunProcess(L"net.exe stop vtDialWard", 60000);
  ASSERT_TRUE(Reaches("STOPPED"));
  EXPECT_TRUE(WaitFor([] { return ProtectionShown() == 0; }, 15000)) << "the tray icon did not show protection off";

  dw::test::RunProcess(L"net.exe start vtDialWard", 60000);
  ASSERT_TRUE(Reaches("RUNNING"));
  const ULONGLONG started = GetTickCount64();
  EXPECT_TRUE(WaitFor([] { return MonitorsListed() == 1 && ProtectionShown() == 1; }, 10000))
      << "not a monitor with interception running again within 10 s";
  EXPECT_LE(GetTickCount64() - started, 10000u);
  AlertSeen after;
  EXPECT_EQ(DialAndAnswer(kProgram, std::wstring(L"Allow"), after).results, std::vector<long long>{1});
  EXPECT_TRUE(after.shown) << "the dial after the restart raised no alert";
}

}  // namespace
