// Attacks on who a client is, against the real service with the suite (service, core, hook library
// and a genuine monitor) in a folder of its own and the attackers (this test and a dialer) outside
// it. Each attack runs twice: with the system naming every pipe's client, and with the service run
// as on Windows 2000 and XP, where it cannot (the console-mode test variable hides
// GetNamedPipeClientProcessId), so that clients prove their process id through 177. In both the
// genuine monitor is recognised and asked; an attacker that claims its process id, or opens a pipe
// under its name first, gets neither its identity nor its questions, and a dial stays denied.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ConsoleService.h"
#include "Handle.h"
#include "PipeClient.h"
#include "Polling.h"
#include "ReportFile.h"
#include "RunProcess.h"
#include "ScratchFolder.h"

namespace dwtest {
namespace {

constexpr long long kDialDenied = 635;
constexpr DWORD kReportWaitMs = 120000;
constexpr wchar_t kClientIdUnknown[] = L"DW_TEST_PIPE_CLIENT_PID_UNKNOWN";
constexpr uint8_t kProveProcessId = 177;
constexpr uint8_t kProveProcessMessage = 28;

std::wstring Folder() { return dw::test::ProgramFolder(); }
std::wstring SuiteFolder() { return Folder() + L"suite\\"; }

bool Has(const std::vector<std::wstring>& lines, const std::wstring& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// How many handles `processId` holds with no right but setting an event: the proof's events, which
// nothing else in a monitor carries (the system's handle list; null when it cannot be read).
std::optional<size_t> SetOnlyHandles(DWORD processId) {
  using QueryFn = LONG(NTAPI*)(ULONG kind, void* out, ULONG size, ULONG* needed);
  const auto query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  struct Entry {
    ULONG ownerProcessId;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    void* object;
    ULONG access;
  };
  struct List {
    ULONG count;
    Entry entries[1];
  };
  constexpr ULONG kSystemHandleInformation = 16;
  constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
  if (query == nullptr) return std::nullopt;
  std::vector<BYTE> buffer(1 << 20);
  LONG status = 0;
  for (int round = 0; round < 8; ++round) {
    ULONG needed = 0;
    status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status != kInfoLengthMismatch) break;
    buffer.resize(buffer.size() * 2);
  }
  if (status < 0) return std::nullopt;
  const auto* list = reinterpret_cast<const List*>(buffer.data());
  size_t count = 0;
  for (ULONG index = 0; index < list->count; ++index) {
    const Entry& entry = list->entries[index];
    if (entry.ownerProcessId == processId && entry.access == EVENT_MODIFY_STATE) ++count;
  }
  return count;
}

std::wstring DialQuestion(DWORD processId) {
  return L"asked " + std::to_wstring(static_cast<int>(CodeUnit(22))) + L" |1|" + std::to_wstring(processId);
}

// The genuine monitor (identity_monitor.exe from the suite's folder) under `clientName`; asked to
// let go of its interception and to end when destroyed.
class Monitor {
 public:
  Monitor(const std::wstring& clientName, const std::wstring& report)
      : report_(report), finishName_(UniqueName(L"identity_monitor_finish")),
        finish_(CreateEventW(nullptr, TRUE, FALSE, finishName_.c_str())) {
    DeleteFileW(report_.c_str());
    std::wstring commandLine = L"\"" + SuiteFolder() + L"identity_monitor.exe\" \"" + report_ + L"\" " + finishName_ +
                               L" " + clientName;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!finish_ || !CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                    SuiteFolder().c_str(), &startup, &info)) {
      return;
    }
    process_.Reset(info.hProcess);
    const dw::ScopedHandle thread(info.hThread);
    processId_ = info.dwProcessId;
  }
  ~Monitor() { Finish(); }

  bool Ready() const { return process_ && WaitFor([&] { return Has(Lines(), L"ready"); }, kReportWaitMs); }
  // Lets go of its interception; whether it reported doing so.
  bool Finish() {
    if (!process_) return false;
    SetEvent(finish_.Get());
    const bool done = WaitFor([&] { return Has(Lines(), L"done"); }, kReportWaitMs);
    if (WaitForSingleObject(process_.Get(), 30000) != WAIT_OBJECT_0) TerminateProcess(process_.Get(), 0);
    process_.Reset();
    return done;
  }
  std::vector<std::wstring> Lines() const { return ReadReport(report_); }
  DWORD ProcessId() const { return processId_; }
  HANDLE Process() const { return process_.Get(); }

 private:
  std::wstring report_;
  std::wstring finishName_;
  dw::ScopedHandle finish_;
  dw::ScopedHandle process_;
  DWORD processId_ = 0;
};

struct DialRun {
  DWORD processId = 0;
  std::vector<long long> results;
};

// A dialer outside the suite: waits until the hook library is active in it, then calls RasDialW.
DialRun Dial() {
  const auto result = dw::test::RunProcess(L"\"" + Folder() + L"dialer.exe\" dial 1", 90000);
  const auto report = dw::test::ReadActorReport(result.output, "dial");
  return DialRun{report.processId, report.results};
}

// One service and one genuine monitor per test suite; `fallback`: the service cannot name clients.
class IdentityAttack : public ::testing::Test {
 protected:
  static void Start(bool fallback) {
    fallback_ = fallback;
    // Read by the console service at its start only; the programs started later do not carry it.
    if (fallback) SetEnvironmentVariableW(kClientIdUnknown, L"1");
    service_ = new ConsoleService(SuiteFolder());
    SetEnvironmentVariableW(kClientIdUnknown, nullptr);
    if (!service_->Ready()) return;
    guard_ = new Monitor(L"IDENTITY_MONITOR@tester@box", Folder() + L"identity_monitor.txt");
    ready_ = guard_->Ready();
  }
  static void TearDownTestSuite() {
    delete guard_;
    delete service_;
    guard_ = nullptr;
    service_ = nullptr;
    ready_ = false;
  }

  void SetUp() override {
    ASSERT_TRUE(ready_) << "the genuine monitor did not get ready";
    const auto lines = guard_->Lines();
    // Recognised, also where it had to prove its process id, and holding interception.
    ASSERT_TRUE(Has(lines, L"identified -1"));
    ASSERT_TRUE(Has(lines, L"start -1"));
  }

  // The dial is still intercepted, asked of the genuine monitor, and its denial holds.
  static void ExpectGenuineDenial(const char* after) {
    SCOPED_TRACE(after);
    const DialRun run = Dial();
    ASSERT_NE(run.processId, 0u);
    EXPECT_EQ(run.results, std::vector<long long>{kDialDenied});
    const bool asked = WaitFor([&] { return Has(guard_->Lines(), DialQuestion(run.processId)); }, 10000);
    EXPECT_TRUE(asked) << "the genuine monitor was not asked about the dialer " << run.processId;
  }

  static void ExpectOthersServed() {
    PipeClient later;
    ASSERT_TRUE(later.Connect(L"LATER@tester@box", true));
    EXPECT_TRUE(later.Request(70).has_value());
  }

  // The attacker names itself a monitor, claims the guard's process id in every way it can, and
  // floods the claim; it is served as itself only.
  static void ClaimTheGuardsProcessId() {
    const std::wstring guardId = std::to_wstring(guard_->ProcessId());
    const std::wstring ownId = std::to_wstring(GetCurrentProcessId());
    PipeClient attacker;
    ASSERT_TRUE(attacker.Connect(L"VTDWSENTRY_MONITOR@mallory@box", false, false));
    attacker.SetAnswer([](const std::wstring&) { return std::wstring(L"1"); });

    // A bare claim, as the first request.
    EXPECT_EQ(attacker.Request(101, {guardId}), L"0");
    // A proof of the guard's id: its events lie in the guard, which never signals them.
    const auto claimed = attacker.ClaimProcess(guard_->ProcessId());
    ASSERT_TRUE(claimed.has_value());
    EXPECT_EQ(claimed->empty(), !fallback_) << "a proof runs only where the system cannot name the client";
    EXPECT_EQ(attacker.Request(101, {guardId}), L"0");
    // Its own process proven, the guard's claimed; then a bare claim again, the proof used up.
    ASSERT_TRUE(attacker.ProveOwnProcess().has_value());
    EXPECT_EQ(attacker.Request(101, {guardId}), L"0");
    EXPECT_EQ(attacker.Request(101, {guardId}), L"0");

    // Claims of the guard's id, again and again: each replaces the last, so the guard holds the
    // events of one proof at most (one for each of the attacker's pipes where a proof runs), none
    // once it is used up, and each claim is answered in a bounded time.
    const auto before = SetOnlyHandles(guard_->ProcessId());
    ASSERT_TRUE(before.has_value());
    const ULONGLONG floodStart = GetTickCount64();
    for (int round = 0; round < 40; ++round) {
      ASSERT_TRUE(attacker.ClaimProcess(guard_->ProcessId()).has_value());
    }
    EXPECT_LT(GetTickCount64() - floodStart, 60000ull);
    EXPECT_EQ(SetOnlyHandles(guard_->ProcessId()), *before + (fallback_ ? 2 : 0));
    EXPECT_EQ(attacker.Request(101, {guardId}), L"0");
    EXPECT_EQ(SetOnlyHandles(guard_->ProcessId()), *before) << "a used-up proof left its events in the guard";

    // Served as itself: its own id is believed, and that makes it no monitor.
    ASSERT_TRUE(attacker.ProveOwnProcess().has_value());
    EXPECT_EQ(attacker.Request(101, {ownId}), L"-1");
    EXPECT_EQ(attacker.Request(63), L"");
    EXPECT_EQ(attacker.Request(80, {}, 120000), L"0");
    EXPECT_EQ(attacker.Request(81, {}, 120000), L"0");  // the guard's start is not its own

    ExpectGenuineDenial("with the attacker connected");
    EXPECT_TRUE(attacker.Messages().empty()) << "the attacker was asked a question";
    ExpectOthersServed();
  }

  // A message pipe opened first under the name a guard is about to use: where the role names pair
  // the pipes, the guard's control pipe completes with it, and the proof sees that the pipe lies
  // in another process.
  static void OpenTheGuardsMessagePipeFirst() {
    const std::wstring name = L"SECOND_MONITOR@tester@box";
    OpenedPipe squatter = OpenRole(name + L"_MESSAGE");
    ASSERT_EQ(squatter.reply, L"Connected");
    Monitor second(name, Folder() + L"second_monitor.txt");
    if (fallback_) {
      // The service tells the squatter the event it put into the second monitor's process; the
      // squatter answers as the monitor would, but cannot signal it.
      const auto told = ReadMessage(squatter.pipe.Get(), 30000);
      ASSERT_TRUE(told.has_value());
      ASSERT_FALSE(told->empty());
      EXPECT_EQ((*told)[0], CodeUnit(kProveProcessMessage));
      ASSERT_TRUE(WriteMessage(squatter.pipe.Get(), L"1"));
    }
    ASSERT_TRUE(second.Ready());
    const auto lines = second.Lines();
    // Without the system's word the second monitor's connection is not its own: no identity, no
    // monitor role; with it the pipes pair by process and the squatter is left alone.
    EXPECT_TRUE(Has(lines, fallback_ ? L"identified 0" : L"identified -1"));
    EXPECT_TRUE(Has(lines, fallback_ ? L"start 0" : L"start -1"));

    ExpectGenuineDenial("with the squatter's pipe listed");
    EXPECT_FALSE(ReadMessage(squatter.pipe.Get(), 2000).has_value()) << "the squatter was sent a question";
    EXPECT_TRUE(second.Finish());
    EXPECT_TRUE(Has(second.Lines(), fallback_ ? L"released 0" : L"released -1"));
    ExpectOthersServed();
  }

  static inline ConsoleService* service_ = nullptr;
  static inline Monitor* guard_ = nullptr;
  static inline bool ready_ = false;
  static inline bool fallback_ = false;
};

class SystemNamesPipeClients : public IdentityAttack {
 protected:
  static void SetUpTestSuite() { Start(false); }
};

class ServiceCannotNamePipeClients : public IdentityAttack {
 protected:
  static void SetUpTestSuite() { Start(true); }
};

TEST_F(SystemNamesPipeClients, AnAttackerClaimingTheGuardsProcessIdGetsNeitherItsIdentityNorItsQuestions) {
  ClaimTheGuardsProcessId();
}

TEST_F(SystemNamesPipeClients, AMessagePipeOpenedFirstUnderAGuardsNameGetsNoQuestions) {
  OpenTheGuardsMessagePipeFirst();
}

TEST_F(ServiceCannotNamePipeClients, AnAttackerClaimingTheGuardsProcessIdGetsNeitherItsIdentityNorItsQuestions) {
  ClaimTheGuardsProcessId();
}

TEST_F(ServiceCannotNamePipeClients, AMessagePipeOpenedFirstUnderAGuardsNameGetsNoQuestions) {
  OpenTheGuardsMessagePipeFirst();
}

// Where the system cannot name clients, a client that does not prove its id is not believed.
TEST_F(ServiceCannotNamePipeClients, AClaimWithoutProofIsNotBelievedEvenForTheClientsOwnProcess) {
  PipeClient unproven;
  ASSERT_TRUE(unproven.Connect(L"UNPROVEN@tester@box", false, false));
  EXPECT_EQ(unproven.Request(101, {std::to_wstring(GetCurrentProcessId())}), L"0");
  EXPECT_NE(unproven.Request(kProveProcessId, {std::to_wstring(GetCurrentProcessId())}), L"");
  // Begun, not signalled.
  EXPECT_EQ(unproven.Request(101, {std::to_wstring(GetCurrentProcessId())}), L"0");
  ExpectOthersServed();
}

}  // namespace
}  // namespace dwtest
