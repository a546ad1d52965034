// The service deciding a dialer's RasDialW: asked through a monitor on the pipe (message 22 with
// the behaviour and the process id), decided by a stored rule without a question (counted and
// logged), allowed unasked for a whitelisted program, denied when the monitor answers too late
// (which keeps the monitor asked, its late answer dropped), and denied when the monitor goes away
// in the middle of the question, while the service goes on serving.
//
// The service runs with a wait of a few seconds for a monitor's answer (its console mode takes it
// from the test variable); the installed service's wait of 60 s is checked in AnswerWaitTest.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "ConsoleService.h"
#include "Hash.h"
#include "MachineKey.h"
#include "MonitorAnswerWait.h"
#include "PipeClient.h"
#include "Polling.h"
#include "ProductRegistry.h"
#include "RulesHelper.h"
#include "RunProcess.h"
#include "ScratchFolder.h"
#include "StoreBackends.h"

namespace dwtest {
namespace {

constexpr wchar_t kSettingsKey[] = L"\\Software\\Tessaly Software\\Vantrel DialWard\\Settings";
constexpr long long kDialDenied = 635;
constexpr DWORD kAnswerWaitMs = 3000;

std::wstring Folder() { return dw::test::ProgramFolder(); }

std::string ReadFileBytes(const std::wstring& path) {
  dw::ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size{};
  if (!file || !GetFileSizeEx(file.Get(), &size)) return {};
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  bytes.resize(read);
  return bytes;
}

struct DialRun {
  DWORD exitCode = ~0u;
  DWORD processId = 0;
  std::vector<long long> results;
};

// The dialer: waits until the hook library is active in it, then calls RasDialW `times` times.
DialRun Dial(const std::wstring& program, int times) {
  const auto result = dw::test::RunProcess(L"\"" + Folder() + program + L"\" dial " + std::to_wstring(times), 90000);
  const dw::test::ActorReport report = dw::test::ReadActorReport(result.output, "dial");
  return DialRun{result.exitCode, report.processId, report.results};
}

// What the monitor is asked and how it answers.
struct MonitorDesk {
  std::mutex lock;
  std::vector<std::wstring> questions;
  std::wstring answer = L"1";
  bool hang = false;
  dw::ScopedHandle asked{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  dw::ScopedHandle release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

class ChainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The rules this test stores for the service go straight into the registry it reads: through
    // the service, the store would make this program a client of its own, which the last test
    // would count among the clients left.
    dw::store::SetBackendForTesting(dw::MakeRegistryBackend());
    // The whitelist holds a copy of the dialer made different by a byte after its image, so that
    // its digest is its own; the service reads the list when it starts.
    WriteBytes(Folder() + L"listed_dialer.exe", ReadFileBytes(Folder() + L"interception_actor.exe") + "listed");
    CopyFileW((Folder() + L"interception_actor.exe").c_str(), (Folder() + L"ruled_dialer.exe").c_str(), FALSE);
    const std::wstring digest = dw::FileSha1Text(Folder() + L"listed_dialer.exe");
    WriteBytes(Folder() + L"whitelist.txt", std::string(digest.begin(), digest.end()) + "\r\n");
    dw::test::RunProcess(L"\"" + Folder() + L"vtwlgen.exe\" \"" + Folder() + L"whitelist.txt\" \"" + Folder() +
                         L"vtwl.dat\"");
    SetEnvironmentVariableW(dw::kAnswerWaitTestVariable, std::to_wstring(kAnswerWaitMs).c_str());
    service_ = new ConsoleService();
    SetEnvironmentVariableW(dw::kAnswerWaitTestVariable, nullptr);
    if (!service_->Ready() || !ConnectMonitor()) return;
    WriteSetting(L"Guard", L"|IDS|");
    WriteSetting(L"Logs", L"|ID_IDSMALWARE_LOG|");
    WriteSetting(L"CountDetected", L"|41|");
    ready_ = monitor_->Request(131, {Folder() + L"Logs\\chain.db3"}) == L"-1" &&
             monitor_->Request(80, {}, 120000) == L"-1";
  }

  // The guard of these tests: it answers from the desk, identified by its own process id, with the
  // core loaded in the service.
  static bool ConnectMonitor() {
    delete monitor_;
    monitor_ = new PipeClient();
    if (!monitor_->Connect(L"VTDWSENTRY_MONITOR@tester@box")) return false;
    monitor_->SetAnswer([](const std::wstring& message) {
      std::wstring answer;
      bool hang = false;
      {
        std::lock_guard guard(desk_.lock);
        desk_.questions.push_back(message);
        answer = desk_.answer;
        hang = desk_.hang;
      }
      SetEvent(desk_.asked.Get());
      if (hang) WaitForSingleObject(desk_.release.Get(), 90000);
      return answer;
    });
    return monitor_->Request(101, {std::to_wstring(GetCurrentProcessId())}) == L"-1" && monitor_->Request(63) == L"";
  }

  static void TearDownTestSuite() {
    // Interception ends with the monitor's own stop, or with its end when it has gone already:
    // no other client's stop could end it.
    if (monitor_) monitor_->Request(81, {}, 120000);
    delete monitor_;
    delete service_;
  }

  static void WriteSetting(const std::wstring& name, const std::wstring& text) {
    monitor_->Request(2, {kSettingsKey, name, dw::MaskText(text)});
  }
  static std::wstring ReadSetting(const std::wstring& name) {
    return dw::MaskText(monitor_->Request(1, {kSettingsKey, name}).value_or(L""));
  }

  void SetUp() override {
    ASSERT_TRUE(ready_);
    std::lock_guard guard(desk_.lock);
    desk_.questions.clear();
    desk_.answer = L"1";
    desk_.hang = false;
    ResetEvent(desk_.asked.Get());
    ResetEvent(desk_.release.Get());
  }

  static std::vector<std::wstring> Questions() {
    std::lock_guard guard(desk_.lock);
    return desk_.questions;
  }

  static std::wstring Question22(DWORD processId) { return std::wstring(1, CodeUnit(22)) + L"|1|" + std::to_wstring(processId); }

  static inline ConsoleService* service_ = nullptr;
  static inline PipeClient* monitor_ = nullptr;
  static inline bool ready_ = false;
  static inline MonitorDesk desk_;
};

TEST_F(ChainTest, TheMonitorsAnswerDecidesTheDial) {
  const DialRun allowed = Dial(L"interception_actor.exe", 2);
  ASSERT_EQ(allowed.results.size(), 2u);
  EXPECT_NE(allowed.results[0], kDialDenied);
  EXPECT_NE(allowed.results[1], kDialDenied);
  EXPECT_EQ(Questions(), std::vector<std::wstring>{Question22(allowed.processId)});  // asked once

  {
    std::lock_guard guard(desk_.lock);
    desk_.questions.clear();
    desk_.answer = L"0";
  }
  const DialRun denied = Dial(L"interception_actor.exe", 2);
  EXPECT_EQ(denied.results, (std::vector<long long>{kDialDenied, kDialDenied}));
  EXPECT_EQ(Questions(), (std::vector<std::wstring>{Question22(denied.processId), Question22(denied.processId)}));
}

TEST_F(ChainTest, AnAlwaysDenyRuleAnswersWithoutAQuestionAndIsCountedAndLogged) {
  // The rule is stored the way the console stores it, masked under the product key.
  dw::TBehaviorRule rule(false);
  rule.LoadRule(Folder() + L"ruled_dialer.exe");
  rule.SetMode(dw::kRuleInclude);
  rule.SaveRule();
  const std::wstring logged = rule.Path;

  const DialRun run = Dial(L"ruled_dialer.exe", 1);
  EXPECT_TRUE(run.results.empty());  // ended before the real function ran
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(Questions().empty());
  EXPECT_EQ(ReadSetting(L"CountDetected"), L"|42|");
  const auto rows = monitor_->Request(133);
  ASSERT_TRUE(rows);
  EXPECT_EQ(monitor_->Request(135, {*rows}), L"42");
  EXPECT_EQ(monitor_->Request(136, {*rows}), logged);
  EXPECT_EQ(monitor_->Request(137, {*rows}), std::to_wstring(run.processId));
  EXPECT_FALSE(monitor_->Request(138, {*rows}).value_or(L"").empty());  // the first event it tried
  rule.RemoveRule();
}

TEST_F(ChainTest, AWhitelistedProgramWithoutRuleIsAllowedUnasked) {
  const DialRun run = Dial(L"listed_dialer.exe", 1);
  ASSERT_EQ(run.results.size(), 1u);
  EXPECT_NE(run.results[0], kDialDenied);
  EXPECT_TRUE(Questions().empty());
}

TEST_F(ChainTest, AGuardStoppingWhileAnotherRunsLeavesInterceptionOn) {
  PipeClient second;
  ASSERT_TRUE(second.Connect(L"VTDWSENTRY_MONITOR@bob@box"));
  ASSERT_EQ(second.Request(101, {std::to_wstring(GetCurrentProcessId())}), L"-1");
  ASSERT_EQ(second.Request(63), L"");
  ASSERT_EQ(second.Request(80, {}, 120000), L"-1");
  EXPECT_EQ(second.Request(81, {}, 120000), L"-1");  // the first guard still runs interception
  second.Close();
  const DialRun run = Dial(L"interception_actor.exe", 1);
  ASSERT_EQ(run.results.size(), 1u);
  EXPECT_EQ(Questions(), std::vector<std::wstring>{Question22(run.processId)});
}

// Near the end: a monitor that answers only after the service's wait. That question is denied,
// the monitor stays connected and asked, and the answer it still sends ("allow") is dropped: the
// next question gets the answer given to it, and the one after that its own as well.
TEST_F(ChainTest, YAMonitorThatAnswersLateIsDeniedOnceAndStaysAsked) {
  {
    std::lock_guard guard(desk_.lock);
    desk_.hang = true;
    desk_.answer = L"1";
  }
  const ULONGLONG started = GetTickCount64();
  const DialRun late = Dial(L"interception_actor.exe", 1);
  const ULONGLONG took = GetTickCount64() - started;
  EXPECT_EQ(late.results, std::vector<long long>{kDialDenied});
  EXPECT_GE(took, kAnswerWaitMs) << "denied before the wait was over";
  EXPECT_EQ(Questions(), std::vector<std::wstring>{Question22(late.processId)});
  EXPECT_TRUE(monitor_->Request(70, {}, 5000)) << "the late monitor's connection was ended";

  // The late "allow" goes out now, after the dial was denied; the next question is answered "deny".
  {
    std::lock_guard guard(desk_.lock);
    desk_.hang = false;
    desk_.answer = L"0";
  }
  SetEvent(desk_.release.Get());
  const DialRun next = Dial(L"interception_actor.exe", 1);
  EXPECT_EQ(next.results, std::vector<long long>{kDialDenied}) << "the late answer was taken for this question's";
  EXPECT_EQ(Questions(), (std::vector<std::wstring>{Question22(late.processId), Question22(next.processId)}));

  // In step again: "allow" given now allows now.
  {
    std::lock_guard guard(desk_.lock);
    desk_.answer = L"1";
  }
  const DialRun third = Dial(L"interception_actor.exe", 1);
  ASSERT_EQ(third.results.size(), 1u);
  EXPECT_NE(third.results[0], kDialDenied) << "answers are read one question behind";
  EXPECT_EQ(Questions().size(), 3u);
}

// Last: it takes the monitor away.
TEST_F(ChainTest, ZMonitorLeavingMidQuestionDeniesAndTheServiceGoesOn) {
  {
    std::lock_guard guard(desk_.lock);
    desk_.hang = true;
  }
  std::thread leave([] {
    if (WaitForSingleObject(desk_.asked.Get(), 90000) == WAIT_OBJECT_0) monitor_->CloseControl();
  });
  const DialRun run = Dial(L"interception_actor.exe", 1);
  leave.join();
  SetEvent(desk_.release.Get());
  EXPECT_EQ(run.results, std::vector<long long>{kDialDenied})
      << "the dialer (process " << run.processId << ") ended with " << run.exitCode << " after "
      << Questions().size() << " question(s) to the monitor";

  PipeClient other;
  ASSERT_TRUE(other.Connect(L"AFTER@tester@box"));
  // The monitor's connection winds down (its interception stops) before it leaves the list.
  EXPECT_TRUE(WaitFor([&] { return other.Request(70) == L"1"; }, 60000)) << "only the new client is listed";
  EXPECT_TRUE(service_->Running());
}

}  // namespace
}  // namespace dwtest
