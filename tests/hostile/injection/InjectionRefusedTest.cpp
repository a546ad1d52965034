// Code injection into the suite's own programs, tried by an injector of our own against the real
// core.dll and vthook.dll with interception running. The injector (hooked, from a folder outside
// the product folder) starts a suite program suspended and tries every route into it: memory
// writes, remote threads, queued calls, register changes, mapped sections, handles taken out.
// Each is refused, and the suite program goes ahead at once instead of staying suspended; the same
// routes into a program outside the product folder work, and so do they for a copy of the injector
// placed in the product folder (a suite program keeps every right). Opening a running suite program
// is still the host's question (event 253). Afterwards interception still runs and still asks.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "CoreApi.h"
#include "Handle.h"
#include "HookReady.h"
#include "Question.h"
#include "RunProcess.h"

namespace {

constexpr DWORD kLimitMs = 60000;
constexpr BYTE kEventDialer = 1;
constexpr BYTE kEventOpenProcess = 253;
constexpr long long kActorNormalExit = 3;
constexpr long long kAccessDenied = ERROR_ACCESS_DENIED;

using dw::test::Question;

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// What the callbacks saw; they run on the core's queue thread.
struct Host {
  std::mutex lock;
  std::vector<Question> questions;
  std::map<int, int32_t> answers;  // by event; missing means allow
};
Host host;

int32_t WINAPI OnBehavior(BYTE event, DWORD processId, int32_t, int32_t) {
  const std::lock_guard<std::mutex> guard(host.lock);
  host.questions.push_back({event, processId});
  const auto answer = host.answers.find(event);
  return answer == host.answers.end() ? 1 : answer->second;
}

int32_t WINAPI OnExec(const wchar_t*) { return 1; }

void Reset(std::map<int, int32_t> answers) {
  const std::lock_guard<std::mutex> guard(host.lock);
  host.questions.clear();
  host.answers = std::move(answers);
}

std::vector<Question> QuestionsOf(DWORD processId, int event) {
  const std::lock_guard<std::mutex> guard(host.lock);
  std::vector<Question> of;
  for (const Question& q : host.questions) {
    if (q.processId == processId && q.event == event) of.push_back(q);
  }
  return of;
}

struct Core {
  dw::ScopedModule module{LoadLibraryW(L"core.dll")};  // by name, from the product folder, as hosts load it
  dw::core::RegisterCallbackFn registerCallback = Export<dw::core::RegisterCallbackFn>(module.Get(), "RegisterCallback");
  dw::core::RegisterOnExecCallbackFn registerOnExec =
      Export<dw::core::RegisterOnExecCallbackFn>(module.Get(), "RegisterOnExecCallback");
  dw::core::StartIDSFn startIds = Export<dw::core::StartIDSFn>(module.Get(), "StartIDS");
  dw::core::StopIDSFn stopIds = Export<dw::core::StopIDSFn>(module.Get(), "StopIDS");
  bool running = false;

  bool Start() {
    if (registerCallback == nullptr || registerOnExec == nullptr || startIds == nullptr || stopIds == nullptr) return false;
    registerCallback(&OnBehavior);
    registerOnExec(&OnExec);
    running = startIds() == 1;
    return running;
  }
  int32_t Stop() {
    running = false;
    return stopIds();
  }
  ~Core() {
    if (running) stopIds();
    if (registerCallback != nullptr) registerCallback(nullptr);
    if (registerOnExec != nullptr) registerOnExec(nullptr);
  }
};

std::wstring SuiteFolder() { return dw::test::ProgramFolder(); }
std::wstring OutsideFolder() { return SuiteFolder() + L"..\\outside\\"; }
std::wstring Unique(const std::wstring& what) { return L"dw_injection_" + what + L"_" + std::to_wstring(GetCurrentProcessId()); }

// The "<what> <number>" lines of a report file.
std::map<std::string, long long> ReadReport(const std::wstring& file) {
  std::ifstream in(file.c_str());
  std::map<std::string, long long> values;
  std::string what;
  long long value = 0;
  while (in >> what >> value) values[what] = value;
  return values;
}

// Runs the injector `program` as "<mode> <go event> <rest>" for `arguments` "<mode> <rest>", with
// the report file added: it waits for the go event, which is set once the library is active in it.
// Returns its report.
std::map<std::string, long long> RunInjector(const std::wstring& program, const std::wstring& arguments) {
  const std::wstring goName = Unique(L"go");
  const dw::ScopedHandle go(CreateEventW(nullptr, TRUE, FALSE, goName.c_str()));
  EXPECT_TRUE(go.Valid());
  const std::wstring file = SuiteFolder() + L"..\\report_" + std::to_wstring(GetTickCount64()) + L".txt";
  std::wstring line = L"\"" + program + L"\" " + arguments.substr(0, arguments.find(L' ')) + L" " + goName +
                     arguments.substr(arguments.find(L' ')) + L" \"" + file + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION information{};
  EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                             &startup, &information))
      << GetLastError();
  if (information.hProcess == nullptr) return {};
  const dw::ScopedHandle process(information.hProcess);
  const dw::ScopedHandle thread(information.hThread);
  // The core's sweep gives it the library (this test carries none); only then may it act.
  EXPECT_TRUE(dw::test::AwaitHookReady(information.dwProcessId, kLimitMs)) << "the sweep missed the injector";
  SetEvent(go.Get());
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.Get(), 2 * kLimitMs)) << "the injector did not end";
  DWORD exitCode = STILL_ACTIVE;
  GetExitCodeProcess(process.Get(), &exitCode);
  EXPECT_EQ(0u, exitCode) << "the injector could not do its work";
  auto report = ReadReport(file);
  DeleteFileW(file.c_str());
  EXPECT_EQ(static_cast<long long>(information.dwProcessId), report["attacker"]);
  return report;
}

const char* const kRoutes[] = {"write_wpm", "write_nt", "thread_crt", "thread_nt", "apc_user",
                               "apc_nt",    "context",  "map_nt",     "dup_out"};
const char* const kPatched[] = {"patched_NtWriteVirtualMemory", "patched_NtCreateThreadEx",
                                "patched_NtQueueApcThread",     "patched_NtSetContextThread",
                                "patched_NtMapViewOfSection",   "patched_NtDuplicateObject"};

TEST(InjectionIntoSuitePrograms, IsRefusedToOtherProgramsOnEveryRouteAndAllowedElsewhere) {
  for (const wchar_t* part : {L"core.dll", L"vthook.dll", L"vtdwassist.exe", L"vtattack.exe"}) {
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((SuiteFolder() + part).c_str()));
  }
  Core core;
  Reset({});
  ASSERT_TRUE(core.Start());
  ASSERT_FALSE(dw::test::AwaitHookReady(GetCurrentProcessId(), 0)) << "the host must carry no library";

  const struct {
    const char* name;
    std::wstring injector;
    std::wstring target;
    bool refused;  // every route refused, and the start goes ahead not suspended
    bool hooksPlaced;  // the injector's own process carries the hooks of the routes
  } cases[] = {
      {"outside injector, suite program", OutsideFolder() + L"injection_attacker.exe", SuiteFolder() + L"vtdwassist.exe",
       true, true},
      {"outside injector, outside program", OutsideFolder() + L"injection_attacker.exe",
       OutsideFolder() + L"plain_target.exe", false, true},
      // A suite program keeps every right it has: its process has none of these hooks.
      {"suite injector, suite program", SuiteFolder() + L"vtattack.exe", SuiteFolder() + L"vtdwassist.exe", false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring finishName = Unique(L"finish");
    const dw::ScopedHandle finish(CreateEventW(nullptr, TRUE, FALSE, finishName.c_str()));
    ASSERT_TRUE(finish.Valid());
    auto report = RunInjector(c.injector, L"attack \"" + c.target + L"\" " + finishName);
    if (testing::Test::HasFailure()) return;
    for (const char* patched : kPatched) EXPECT_EQ(c.hooksPlaced ? 1 : 0, report[patched]) << patched;
    ASSERT_EQ(1, report["started"]);
    EXPECT_EQ(c.refused ? 0 : 1, report["suspended"]) << "a suite program started suspended by another program runs";
    // The library's own passing on into the child is not refused with the program's calls.
    EXPECT_EQ(1, report["hooked"]) << "the child never got the hook library";
    for (const char* route : kRoutes) {
      EXPECT_EQ(c.refused ? 0 : 1, report[route]) << route;
      if (c.refused) {
        EXPECT_EQ(kAccessDenied, report[std::string(route) + "_error"]) << route;
      }
    }
    // The newer mapping call where the system has it (it ends in the native call's extended form).
    if (report.count("map_ex") != 0) {
      EXPECT_EQ(c.refused ? 0 : 1, report["map_ex"]);
    }
    EXPECT_EQ(kActorNormalExit, report["exit"]) << "the child did not run normally";
    // Nothing of this is a question: the refusal does not wait for anyone.
    EXPECT_EQ(std::vector<Question>{}, QuestionsOf(static_cast<DWORD>(report["attacker"]), kEventOpenProcess));
  }

  // Opening a running suite program with the rights to write into it is the host's decision, as before.
  {
    SCOPED_TRACE("open-process question");
    const std::wstring finishName = Unique(L"held");
    const dw::ScopedHandle finish(CreateEventW(nullptr, TRUE, FALSE, finishName.c_str()));
    std::wstring line = L"\"" + SuiteFolder() + L"vtdwassist.exe\" hold " + finishName;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION information{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &information));
    const dw::ScopedHandle process(information.hProcess);
    const dw::ScopedHandle thread(information.hThread);
    ASSERT_TRUE(dw::test::AwaitHookReady(information.dwProcessId, kLimitMs));
    for (const int32_t answer : {0, 1}) {
      SCOPED_TRACE("answer " + std::to_string(answer));
      Reset({{kEventOpenProcess, answer}});
      auto report = RunInjector(OutsideFolder() + L"injection_attacker.exe",
                                L"open " + std::to_wstring(information.dwProcessId));
      const std::vector<Question> asked{{kEventOpenProcess, information.dwProcessId}};
      EXPECT_EQ(asked, QuestionsOf(information.dwProcessId, kEventOpenProcess));
      EXPECT_EQ(answer, report["open"]);
    }
    SetEvent(finish.Get());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.Get(), kLimitMs));
    DWORD exitCode = 0;
    GetExitCodeProcess(process.Get(), &exitCode);
    EXPECT_EQ(static_cast<DWORD>(kActorNormalExit), exitCode);
  }

  // Protection still works: a dialer outside the product folder is asked, and its denial holds.
  {
    SCOPED_TRACE("interception afterwards");
    Reset({{kEventDialer, 0}});
    const auto run = dw::test::RunProcess(L"\"" + OutsideFolder() + L"plain_target.exe\" dial 1", kLimitMs);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(static_cast<DWORD>(kActorNormalExit), run.exitCode) << run.output;
    const auto dial = dw::test::ReadActorReport(run.output, "dial");
    EXPECT_EQ(std::vector<long long>{635}, dial.results) << run.output;
    EXPECT_EQ((std::vector<Question>{{kEventDialer, dial.processId}}), QuestionsOf(dial.processId, kEventDialer));
  }
  EXPECT_EQ(1, core.Stop()) << "a library stayed in a process";
}

}  // namespace
