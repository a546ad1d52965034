// The guard's decisions, called as the interception library calls them: which events alert, how
// each choice of the alert turns into an answer and a stored rule, and how stored rules answer
// without an alert. The alert itself is replaced by a desk that records what it was asked to show.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlwapi.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CraftedFiles.h"
#include "Decisions.h"
#include "FileSystem.h"
#include "GuardLibraries.h"
#include "GuardTexts.h"
#include "Handle.h"
#include "HeldProgram.h"
#include "ProductRegistry.h"
#include "ProductStore.h"
#include "RulesHelper.h"
#include "RunProcess.h"
#include "ScratchFolder.h"
#include "StartUpDelay.h"

namespace {

using dw::guard::AlertChoice;
using dw::guard::AlertRequest;

// What the alert was asked to show, and the choice it answers with.
struct AlertDesk {
  std::mutex lock;
  std::vector<AlertRequest> shown;
  AlertChoice answer = AlertChoice::None;
};
AlertDesk desk;

// A running program outside the test's folder (Wine's own cmd.exe), held until the test ends.
class OtherProcess {
 public:
  OtherProcess() {
    std::wstring line = L"cmd.exe /c exit";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr,
                       nullptr, &startup, &info)) {
      process_.Reset(info.hProcess);
      dw::ScopedHandle thread(info.hThread);
      id_ = info.dwProcessId;
    }
  }
  ~OtherProcess() {
    if (process_) TerminateProcess(process_.Get(), 0);
  }
  DWORD Id() const { return id_; }

 private:
  dw::ScopedHandle process_;
  DWORD id_ = 0;
};

class Decisions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    texts_ = new dw::guard::GuardTexts(dw::test::ProgramFolder());
    dw::guard::SetTextSource([](const wchar_t* key) { return texts_->Get(key); });
    dw::guard::SetAlertPresenter([](const AlertRequest& request) {
      std::lock_guard guard(desk.lock);
      desk.shown.push_back(request);
      return desk.answer;
    });
  }
  static void TearDownTestSuite() {
    dw::guard::SetAlertPresenter({});
    dw::guard::SetTextSource({});
    delete texts_;
  }

  void SetUp() override {
    productKey_ = L"\\Software\\Tessaly Software\\DialWard Tests\\guard-" + std::to_wstring(GetCurrentProcessId());
    dw::SetProductKey(productKey_);
    std::lock_guard guard(desk.lock);
    desk.shown.clear();
    desk.answer = AlertChoice::None;
  }
  void TearDown() override {
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, dw::ProductSubkey(L"").c_str());
    dw::SetProductKey(dw::kDialWardProductKey);
  }

  static void Answer(AlertChoice choice) {
    std::lock_guard guard(desk.lock);
    desk.answer = choice;
  }
  static std::vector<AlertRequest> Shown() {
    std::lock_guard guard(desk.lock);
    return desk.shown;
  }
  static std::wstring ProgramOf(DWORD processId) {
    dw::ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    wchar_t path[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    if (!process || !QueryFullProcessImageNameW(process.Get(), 0, path, &size)) return {};
    return dw::UpperPath(path);
  }

  static inline dw::guard::GuardTexts* texts_ = nullptr;
  std::wstring productKey_;
};

TEST_F(Decisions, OnlyDialingAlertsAndTheGuardsOwnFolderIsProtected) {
  OtherProcess other;
  ASSERT_NE(other.Id(), 0u);
  Answer(AlertChoice::Deny);
  const DWORD self = GetCurrentProcessId();  // lives in the folder of the guard's code
  EXPECT_EQ(dw::guard::BehaviorCallback(9, other.Id(), 0, 0), 1);     // autostart change
  EXPECT_EQ(dw::guard::BehaviorCallback(4, other.Id(), 0, 0), 1);     // write into another process
  EXPECT_EQ(dw::guard::BehaviorCallback(253, other.Id(), 0, 0), 1);   // opening a program elsewhere
  EXPECT_EQ(dw::guard::BehaviorCallback(253, self, 0, 0), 0);         // opening one of the guard's
  EXPECT_TRUE(Shown().empty());
}

struct ChoiceCase {
  AlertChoice choice;
  int answer;            // to the dial that alerted
  const wchar_t* stored;  // marker the stored rule text carries; nullptr: no rule stored
  std::optional<int> next;  // the next dial's answer without an alert; none: it alerts again
};

class ChoiceDecisions : public Decisions, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceDecisions, TheChoiceGivesTheAnswerAndTheRule) {
  const ChoiceCase& c = GetParam();
  OtherProcess dialer;
  ASSERT_NE(dialer.Id(), 0u);
  Answer(c.choice);
  EXPECT_EQ(dw::guard::BehaviorCallback(1, dialer.Id(), 0, 0), c.answer);

  const auto shown = Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].fileName, ProgramOf(dialer.Id()));
  EXPECT_EQ(shown[0].diagnosis, L"Found a possible dialer");
  EXPECT_EQ(shown[0].memo.rfind(L"While executing the program Vantrel detected", 0), 0u);

  const std::wstring stored = dw::ReadRuleText(ProgramOf(dialer.Id()));
  if (c.stored) {
    EXPECT_NE(stored.find(c.stored), std::wstring::npos) << stored;
  } else {
    EXPECT_EQ(stored, L"");
  }

  Answer(AlertChoice::Allow);
  const int next = dw::guard::BehaviorCallback(1, dialer.Id(), 0, 0);
  if (c.next) {
    EXPECT_EQ(next, *c.next);
    EXPECT_EQ(Shown().size(), 1u);  // decided by the rule, no second alert
  } else {
    EXPECT_EQ(next, 1);
    EXPECT_EQ(Shown().size(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ChoiceDecisions,
    ::testing::Values(ChoiceCase{AlertChoice::Allow, 1, nullptr, std::nullopt},
                      ChoiceCase{AlertChoice::AlwaysAllow, 1, L"EXCLUDE|", 1},
                      ChoiceCase{AlertChoice::Deny, 255, nullptr, std::nullopt},
                      ChoiceCase{AlertChoice::AlwaysDeny, 255, L"INCLUDE|", 0},
                      ChoiceCase{AlertChoice::None, 0, nullptr, std::nullopt}));

TEST_F(Decisions, AStartingProgramIsDeniedWithZeroNotEnded) {
  dw::TBehaviorRule rule(false);
  EXPECT_EQ(dw::guard::ApplyChoice(AlertChoice::Deny, 0, rule, L""), 0);
  EXPECT_EQ(dw::guard::ApplyChoice(AlertChoice::AlwaysDeny, 0, rule, L""), 0);
  EXPECT_EQ(dw::guard::ApplyChoice(AlertChoice::Quarantine, 0, rule, L""), 0);
  EXPECT_EQ(dw::guard::ApplyChoice(AlertChoice::Allow, 0, rule, L""), 1);
}

TEST_F(Decisions, AnUnknownProgramGetsNoRule) {
  // A process that no longer exists has no path: the choice answers, but nothing is stored under
  // an empty name that would then decide for every unknown program.
  Answer(AlertChoice::AlwaysAllow);
  EXPECT_EQ(dw::guard::BehaviorCallback(1, 0xFFFFFFF0u, 0, 0), 1);
  EXPECT_EQ(dw::ReadRuleText(L""), L"");
}

TEST_F(Decisions, EngineCategoriesNameTheirDiagnosis) {
  const struct {
    int category;
    const wchar_t* key;
  } cases[] = {{1, L"msgRASDialer"}, {2, L"msgTAPIDialer"}, {3, L"msgCAPIDialer"},
               {10, L"msgCompanyDialer"}, {100, L"msgDialer"}, {0, nullptr}, {4, nullptr}, {-1, nullptr}};
  for (const auto& c : cases) {
    const wchar_t* key = dw::guard::DiagnosisKey(c.category);
    if (c.key == nullptr) {
      EXPECT_EQ(key, nullptr) << c.category;
    } else {
      ASSERT_NE(key, nullptr) << c.category;
      EXPECT_STREQ(key, c.key);
    }
  }
  EXPECT_EQ(texts_->Get(L"msgCompanyDialer"), L"File includes references to a Dialer company");
}

// Polls `condition` every 20 ms until it holds or `limitMs` pass.
template <typename Condition>
bool WaitFor(Condition condition, DWORD limitMs) {
  const ULONGLONG deadline = GetTickCount64() + limitMs;
  while (!condition()) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(20);
  }
  return true;
}

bool FolderHasFiles(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  dw::ScopedFindHandle find(FindFirstFileW((folder + L"*").c_str(), &found));
  if (!find) return false;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  } while (FindNextFileW(find.Get(), &found));
  return false;
}

// "Quarantine Program" for a dialing process: the answer ends the process, and the engine takes
// the file into the quarantine once the process is gone.
TEST_F(Decisions, QuarantineTakesTheFileOnceItsProcessHasEnded) {
  dwtest::TempFolder folder;
  ASSERT_TRUE(folder.Created());
  const std::wstring program = folder / L"held.exe";
  const std::wstring quarantine = folder / L"Quarantine\\";
  ASSERT_TRUE(CopyFileW((dw::test::ProgramFolder() + L"held.exe").c_str(), program.c_str(), FALSE));
  ASSERT_TRUE(CreateDirectoryW(quarantine.c_str(), nullptr));
  dw::guard::EngineLibrary::Instance().SetFolders(folder.Path() + L"\\", quarantine);

  const dwtest::HeldProgram held(program);
  ASSERT_TRUE(held.Started());

  dw::TBehaviorRule rule(false);
  rule.LoadRule(program);
  EXPECT_EQ(dw::guard::ApplyChoice(AlertChoice::Quarantine, held.ProcessId(), rule, program), 255);
  EXPECT_TRUE(dw::IsExistingFile(program)) << "the program still runs";
  EXPECT_FALSE(FolderHasFiles(quarantine));

  held.Finish();
  ASSERT_EQ(WaitForSingleObject(held.Process(), 30000), WAIT_OBJECT_0);
  EXPECT_TRUE(WaitFor([&] { return !dw::IsExistingFile(program) && FolderHasFiles(quarantine); }, 30000));
  EXPECT_EQ(dw::ReadRuleText(rule.Path), L"") << "quarantine stores no rule";
}

// The start of a program alerts only when the engine calls it a dialer; the alert then names the
// engine's diagnosis, and a denial answers 0 (the starting program must not run).
TEST_F(Decisions, AStartingProgramAlertsOnlyWhenTheEngineCallsItADialer) {
  dwtest::TempFolder folder;
  ASSERT_TRUE(folder.Created());
  const std::wstring text = folder / L"notes.txt";
  ASSERT_TRUE(dwtest::WriteBytes(text, "just words"));
  Answer(AlertChoice::Deny);
  EXPECT_EQ(dw::guard::OnExecCallback(text.c_str()), 1);
  EXPECT_TRUE(Shown().empty());

  // A program importing RasDialW, which the engine calls a RAS dialer.
  const std::wstring dialer = folder / L"dialer.exe";
  dwtest::ImportLayout imports;
  imports.tables = {{"RasDialW"}};
  imports.descriptors = {{"rasapi32.dll", 0, 0}};
  ASSERT_TRUE(dwtest::WriteBytes(dialer, dwtest::ProgramWithImports(imports)));
  EXPECT_EQ(dw::guard::OnExecCallback(dialer.c_str()), 0);
  const auto shown = Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].fileName, dialer);
  EXPECT_EQ(shown[0].diagnosis, L"Found a possible RAS dialer");

  Answer(AlertChoice::Allow);
  EXPECT_EQ(dw::guard::OnExecCallback(dialer.c_str()), 1);
  EXPECT_EQ(dw::ReadRuleText(dw::UpperPath(dialer)), L"");
}

TEST(StartUpDelay, TheFirstDelaySwitchGivesTheSeconds) {
  const struct {
    std::vector<std::wstring> arguments;
    std::optional<DWORD> seconds;
  } cases[] = {
      {{}, std::nullopt},
      {{L"/x=5"}, std::nullopt},
      {{L"/d=60"}, 60},
      {{L"/DELAY=30"}, 30},
      {{L" /Delay =7"}, 7},
      {{L"/dx=3", L"/d=4", L"/delay=9"}, 4},
      {{L"/d"}, 0},
      {{L"/d=abc"}, 0},
      {{L"/d=99999999999999"}, 86400},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dw::guard::DelaySeconds(c.arguments), c.seconds) << (c.arguments.empty() ? "" : "case");
  }
}

// Only the state the service control manager reports says that the service runs; the named
// activation event ends the wait only where no service is known that could contradict it.
TEST(StartUpDelay, OnlyTheManagersStateOrTheDeadlineEndsTheWaitForAKnownService) {
  using dw::guard::WaitStep;
  const struct {
    bool timeUp;
    bool activationSet;
    DWORD state;
    WaitStep step;
  } cases[] = {
      {false, false, 0, WaitStep::GoOn},
      {false, false, SERVICE_STOPPED, WaitStep::GoOn},
      {false, false, SERVICE_START_PENDING, WaitStep::GoOn},
      {false, false, SERVICE_STOP_PENDING, WaitStep::GoOn},
      {false, false, SERVICE_RUNNING, WaitStep::End},
      {false, false, SERVICE_PAUSED, WaitStep::End},
      {true, false, SERVICE_STOPPED, WaitStep::End},
      {true, true, SERVICE_STOPPED, WaitStep::End},
      // Set by somebody while the manager says the service is not (yet) running.
      {false, true, SERVICE_STOPPED, WaitStep::IgnoreActivation},
      {false, true, SERVICE_START_PENDING, WaitStep::IgnoreActivation},
      {false, true, SERVICE_RUNNING, WaitStep::End},
      // No service the manager knows of: the event is all there is.
      {false, true, 0, WaitStep::End},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dw::guard::StepAfterWake(c.timeUp, c.activationSet, c.state), c.step)
        << "time up " << c.timeUp << ", event set " << c.activationSet << ", state " << c.state;
  }
}

}  // namespace

namespace {

// A store that takes nothing: every write and deletion fails, reads find nothing.
class RefusingStore final : public dw::StoreBackend {
 public:
  std::wstring ReadMasked(const std::wstring&, const std::wstring&) override { return {}; }
  bool WriteMasked(const std::wstring&, const std::wstring&, const std::wstring&) override { return false; }
  std::wstring ReadString(HKEY, const std::wstring&, const std::wstring&) override { return {}; }
  bool WriteString(HKEY, const std::wstring&, const std::wstring&, const std::wstring&) override { return false; }
  bool DeleteValue(HKEY, const std::wstring&, const std::wstring&) override { return false; }
  std::wstring ListValues(HKEY, const std::wstring&) override { return {}; }
};

struct NoticeCase {
  AlertChoice choice;
  bool storeRefuses;
  int answer;
  bool told;
};

class StoreFailureNotices : public Decisions, public ::testing::WithParamInterface<NoticeCase> {};

// An "Always" choice the store does not take still answers as chosen, and the user is told; a
// stored one, and a choice that stores nothing, tell nothing.
TEST_P(StoreFailureNotices, TheUserHearsOfARuleNotStored) {
  const NoticeCase& c = GetParam();
  std::vector<std::wstring> told;
  dw::guard::SetStoreFailureNotice([&](const std::wstring& path) { told.push_back(path); });
  if (c.storeRefuses) dw::store::SetBackendForTesting(std::make_unique<RefusingStore>());
  OtherProcess other;
  ASSERT_NE(other.Id(), 0u);
  dw::TBehaviorRule rule(false);
  rule.LoadRule(ProgramOf(other.Id()));
  EXPECT_EQ(dw::guard::ApplyChoice(c.choice, other.Id(), rule, ProgramOf(other.Id())), c.answer);
  dw::store::SetBackendForTesting(nullptr);
  dw::guard::SetStoreFailureNotice({});
  if (c.told) {
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], ProgramOf(other.Id()));
    EXPECT_EQ(dw::ReadRuleText(ProgramOf(other.Id())), L"") << "nothing was stored";
  } else {
    EXPECT_TRUE(told.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Choices, StoreFailureNotices,
                         ::testing::Values(NoticeCase{AlertChoice::AlwaysAllow, true, 1, true},
                                           NoticeCase{AlertChoice::AlwaysDeny, true, 255, true},
                                           NoticeCase{AlertChoice::AlwaysAllow, false, 1, false},
                                           NoticeCase{AlertChoice::AlwaysDeny, false, 255, false},
                                           NoticeCase{AlertChoice::Deny, true, 255, false}));

}  // namespace
