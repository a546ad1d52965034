// Attacks on who is a monitor and who may switch interception, against the real service with the
// suite (service, core, hook library, wizard and a genuine monitor) in a folder of its own and the
// attackers in this test's folder. The genuine monitor starts interception and denies dials; a
// real dialer's RasDialW shows whether interception still runs and who answered it.
//
// Wine runs every process as one administrator and ignores the client's token in pipe
// impersonation, so the attacker here is an administrator: ending clients (73) and regsvr32 (74)
// are administrators' and cannot be refused end to end; the decision itself is tested in
// SuiteVerificationTest.cpp. What is shown here is what no caller may do, administrator or not.
#include <gtest/gtest.h>

#include <algorithm>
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

std::wstring Folder() { return dw::test::ProgramFolder(); }
std::wstring SuiteFolder() { return Folder() + L"suite\\"; }

bool Has(const std::vector<std::wstring>& lines, const std::wstring& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::wstring> Questions(const std::vector<std::wstring>& lines) {
  std::vector<std::wstring> asked;
  for (const auto& line : lines) {
    if (line.rfind(L"asked ", 0) == 0) asked.push_back(line);
  }
  return asked;
}

std::wstring DialQuestion(DWORD processId) {
  return L"asked " + std::to_wstring(static_cast<int>(CodeUnit(22))) + L" |1|" + std::to_wstring(processId);
}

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

// A genuine suite program started suspended, with a library of the attacker's loaded into it by a
// remote thread; the library's report goes to `report`.
struct InjectedProgram {
  dw::ScopedHandle process;
  bool loaded = false;
  ~InjectedProgram() {
    if (process) {
      TerminateProcess(process.Get(), 0);
      WaitForSingleObject(process.Get(), 10000);
    }
  }
};

// The attacker controls its own process: it takes the hook library out of itself (the library
// puts the patched bytes back when it is unloaded), so that the hook's refusal of injection into
// the suite's programs does not stop it, and only the service's own judgement of the target
// process is left to refuse it the monitor role. The core's sweep may hook it again at any time.
void UnloadHookLibraryFromThisProcess() {
  for (int references = 0; references < 64; ++references) {
    const HMODULE hook = GetModuleHandleW(L"vthook.dll");
    if (!hook) return;
    FreeLibrary(hook);
  }
}

bool RemoteLoad(HANDLE process, const std::wstring& library) {
  UnloadHookLibraryFromThisProcess();
  const SIZE_T bytes = (library.size() + 1) * sizeof(wchar_t);
  void* remote = VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!remote || !WriteProcessMemory(process, remote, library.c_str(), bytes, nullptr)) return false;
  const auto load = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW")));
  const dw::ScopedHandle thread(CreateRemoteThread(process, nullptr, 0, load, remote, 0, nullptr));
  DWORD loadedAt = 0;
  return thread && WaitForSingleObject(thread.Get(), 60000) == WAIT_OBJECT_0 &&
         GetExitCodeThread(thread.Get(), &loadedAt) && loadedAt != 0;
}

// Loads the library into the process by a remote thread running LoadLibraryW; whether it loaded.
// Tried again when the sweep hooked this process in between.
bool LoadInto(HANDLE process, const std::wstring& library) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (RemoteLoad(process, library)) return true;
  }
  return false;
}

void Inject(InjectedProgram& injected, const std::wstring& program, const std::wstring& library,
            const std::wstring& report) {
  // Unhooked, the start stays suspended (the hook would let a suite program go ahead at once).
  UnloadHookLibraryFromThisProcess();
  SetEnvironmentVariableW(L"DW_FOREIGN_REPORT", report.c_str());
  std::wstring commandLine = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  const BOOL created = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                      nullptr, SuiteFolder().c_str(), &startup, &info);
  SetEnvironmentVariableW(L"DW_FOREIGN_REPORT", nullptr);
  if (!created) return;
  injected.process.Reset(info.hProcess);
  const dw::ScopedHandle mainThread(info.hThread);  // stays suspended: only the library runs
  injected.loaded = LoadInto(info.hProcess, library);
}

class RightsAttackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    watched_ = new TempFolder();
    finishName_ = UniqueName(L"genuine_monitor_finish");
    finish_.Reset(CreateEventW(nullptr, TRUE, FALSE, finishName_.c_str()));
    service_ = new ConsoleService(SuiteFolder());
    if (!service_->Ready() || !watched_->Created() || !finish_) return;
    DeleteFileW(MonitorReport().c_str());
    const std::wstring line = L"\"" + SuiteFolder() + L"genuine_monitor.exe\" \"" + MonitorReport() + L"\" " +
                              finishName_ + L" \"" + watched_->Path() + L"\"";
    std::wstring commandLine = line;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // Where a library injected into the monitor later reports (it reads the name from the
    // environment the monitor inherits).
    SetEnvironmentVariableW(L"DW_FOREIGN_REPORT", GuardInjectionReport().c_str());
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                        SuiteFolder().c_str(), &startup, &info);
    SetEnvironmentVariableW(L"DW_FOREIGN_REPORT", nullptr);
    if (!started) return;
    monitor_.Reset(info.hProcess);
    const dw::ScopedHandle thread(info.hThread);
    ready_ = WaitFor([] { return Has(ReadReport(MonitorReport()), L"ready"); }, kReportWaitMs);
  }

  static void TearDownTestSuite() {
    if (finish_) SetEvent(finish_.Get());
    if (monitor_) {
      if (WaitForSingleObject(monitor_.Get(), 120000) != WAIT_OBJECT_0) TerminateProcess(monitor_.Get(), 0);
      monitor_.Reset();
    }
    delete service_;
    delete watched_;
    service_ = nullptr;
    watched_ = nullptr;
    finish_.Reset();
    ready_ = false;
  }

  void SetUp() override {
    ASSERT_TRUE(ready_) << "the genuine monitor did not get ready";
    const auto lines = ReadReport(MonitorReport());
    // The genuine monitor holds what the attackers try to take.
    ASSERT_TRUE(Has(lines, L"start -1"));
    ASSERT_TRUE(Has(lines, L"folder -1"));
  }

  static std::wstring MonitorReport() { return Folder() + L"genuine_monitor.txt"; }
  static std::wstring GuardInjectionReport() { return Folder() + L"foreign_in_guard.txt"; }

  // The dial is still asked, of the genuine monitor, whose denial the dialer gets.
  static void ExpectGenuineDenial(const char* after) {
    SCOPED_TRACE(after);
    const DialRun run = Dial();
    ASSERT_NE(run.processId, 0u);
    EXPECT_EQ(run.results, std::vector<long long>{kDialDenied});
    const bool asked = WaitFor([&] { return Has(ReadReport(MonitorReport()), DialQuestion(run.processId)); }, 10000);
    EXPECT_TRUE(asked) << "the genuine monitor was not asked about the dialer " << run.processId;
  }

  static int IndexOfGenuineMonitor(PipeClient& client) {
    const int count = _wtoi(client.Request(70).value_or(L"0").c_str());
    for (int index = 0; index < count; ++index) {
      if (client.Request(71, {std::to_wstring(index)}).value_or(L"").find(L"GENUINE_MONITOR") != std::wstring::npos) {
        return index;
      }
    }
    return -1;
  }

  static inline ConsoleService* service_ = nullptr;
  static inline TempFolder* watched_ = nullptr;
  static inline std::wstring finishName_;
  static inline dw::ScopedHandle finish_;
  static inline dw::ScopedHandle monitor_;
  static inline bool ready_ = false;
};

TEST_F(RightsAttackTest, ARawClientOutsideTheSuiteSwitchesNothingAndEndsNoMonitor) {
  TempFolder other;
  ASSERT_TRUE(other.Created());
  {
    // It names itself a monitor and tells its own process id: neither makes it one.
    PipeClient attacker;
    ASSERT_TRUE(attacker.Connect(L"VTDWSENTRY_MONITOR@mallory@box"));
    attacker.SetAnswer([](const std::wstring&) { return std::wstring(L"1"); });
    ASSERT_EQ(attacker.Request(101, {std::to_wstring(GetCurrentProcessId())}), L"-1");
    ASSERT_EQ(attacker.Request(63), L"");
    struct Case {
      uint8_t code;
      std::vector<std::wstring> arguments;
      const wchar_t* refused;
    };
    const Case cases[] = {
        {80, {}, L"0"},                        // start: no start of its own to hold
        {81, {}, L"0"},                        // stop: the genuine monitor's start is not its own
        {83, {}, L""},                         // files monitor: nothing created
        {84, {other.Path()}, L"0"},            // nothing added
        {85, {watched_->Path()}, L"0"},        // the genuine monitor's folder stays watched
        {86, {}, L"0"},                        // the files monitor keeps running
        {74, {Folder() + L"foreign_monitor.dll", L"/s /u"}, L"0"},  // not a library of the suite
        {80, {}, L"0"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "command " << int(c.code));
      EXPECT_EQ(attacker.Request(c.code, c.arguments, 120000), std::wstring(c.refused));
    }
    // 73 against the genuine monitor: monitors are untouchable, also for administrators.
    const int monitor = IndexOfGenuineMonitor(attacker);
    ASSERT_GE(monitor, 0);
    attacker.Request(73, {std::to_wstring(monitor)}, 15000);
    EXPECT_EQ(IndexOfGenuineMonitor(attacker), monitor);
    EXPECT_TRUE(attacker.Messages().empty()) << "an attacker was asked a question";
  }
  {
    // Started, then gone: its end releases nothing.
    PipeClient leaving;
    ASSERT_TRUE(leaving.Connect(L"LEAVING_MONITOR@mallory@box"));
    EXPECT_EQ(leaving.Request(63), L"");
    EXPECT_EQ(leaving.Request(80, {}, 120000), L"0");
    leaving.Close();
  }
  {
    // A plain client's stop.
    PipeClient plain;
    ASSERT_TRUE(plain.Connect(L"CONSOLE@mallory@box", true));
    EXPECT_EQ(plain.Request(81, {}, 120000), L"0");
  }
  ExpectGenuineDenial("after the raw attacks");
  // Other clients are still served.
  PipeClient later;
  ASSERT_TRUE(later.Connect(L"LATER@tester@box", true));
  EXPECT_TRUE(later.Request(70).has_value());
  EXPECT_GE(IndexOfGenuineMonitor(later), 0);
}

TEST_F(RightsAttackTest, ALibraryInjectedIntoASuspendedSuiteProgramIsNoMonitor) {
  const std::wstring report = Folder() + L"foreign_monitor.txt";
  DeleteFileW(report.c_str());
  InjectedProgram injected;
  Inject(injected, SuiteFolder() + L"vtdwassist.exe", Folder() + L"foreign_monitor.dll", report);
  ASSERT_TRUE(injected.loaded) << "the library did not load into the suite program";
  ASSERT_TRUE(WaitFor([&] { return Has(ReadReport(report), L"attacking"); }, kReportWaitMs))
      << "the library did not finish its attempts";
  const auto lines = ReadReport(report);
  // It ran inside the genuine program and was served, and refused the role.
  EXPECT_TRUE(Has(lines, L"connected 1"));
  EXPECT_TRUE(Has(lines, L"identified -1"));
  EXPECT_TRUE(Has(lines, L"start 0"));
  EXPECT_TRUE(Has(lines, L"stop 0"));
  EXPECT_TRUE(Has(lines, L"restart 0"));

  ExpectGenuineDenial("with the injected library connected");
  EXPECT_TRUE(Questions(ReadReport(report)).empty()) << "the injected library was asked a question";
}

// Last: the genuine monitor lets go of what it holds, which the attacks left in place.
TEST_F(RightsAttackTest, ZTheGenuineMonitorStillHoldsItsFolderFilesMonitorAndStart) {
  SetEvent(finish_.Get());
  ASSERT_TRUE(WaitFor([] { return Has(ReadReport(MonitorReport()), L"done"); }, kReportWaitMs));
  const auto lines = ReadReport(MonitorReport());
  EXPECT_TRUE(Has(lines, L"removed -1"));   // its folder was still watched
  EXPECT_TRUE(Has(lines, L"stopped -1"));   // the files monitor was still running
  EXPECT_TRUE(Has(lines, L"released -1"));  // and its own start still held
}

// The same service and genuine monitor afresh; this time the library is loaded into the genuine
// monitor itself after it connected and started interception.
class GuardInjectedAfterConnectTest : public RightsAttackTest {};

TEST_F(GuardInjectedAfterConnectTest, TheGuardLosesTheRoleButCannotSwitchInterceptionOff) {
  const std::wstring report = GuardInjectionReport();
  DeleteFileW(report.c_str());
  ASSERT_TRUE(LoadInto(monitor_.Get(), Folder() + L"foreign_monitor.dll"));
  ASSERT_TRUE(WaitFor([&] { return Has(ReadReport(report), L"attacking"); }, kReportWaitMs));
  // Its own connection from the guard's process is no monitor either.
  EXPECT_TRUE(Has(ReadReport(report), L"start 0"));
  const size_t askedBefore = Questions(ReadReport(MonitorReport())).size();

  // Judged again before the question: the guard carries foreign code now, so it is not asked,
  // and with no genuine monitor left the dial is not allowed. It still is intercepted.
  const DialRun run = Dial();
  ASSERT_NE(run.processId, 0u);
  EXPECT_EQ(run.results, std::vector<long long>{kDialDenied});
  EXPECT_FALSE(Has(ReadReport(MonitorReport()), DialQuestion(run.processId)));
  EXPECT_EQ(Questions(ReadReport(MonitorReport())).size(), askedBefore);
  EXPECT_TRUE(Questions(ReadReport(report)).empty());

  // Its own stop no longer counts: interception stays on, the next dial is still intercepted.
  SetEvent(finish_.Get());
  ASSERT_TRUE(WaitFor([] { return Has(ReadReport(MonitorReport()), L"done"); }, kReportWaitMs));
  const auto lines = ReadReport(MonitorReport());
  EXPECT_TRUE(Has(lines, L"released 0"));
  EXPECT_TRUE(Has(lines, L"stopped 0"));
  const DialRun after = Dial();
  EXPECT_EQ(after.results, std::vector<long long>{kDialDenied});
}

}  // namespace
}  // namespace dwtest
