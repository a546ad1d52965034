// Interception end to end with the real chain: core.dll loaded by name, the real vthook.dll beside
// it injected by the core into processes this test starts (the sweep finds them, since this
// process carries no library) and passed on by them to their children, the hooked calls asking
// the callbacks registered here, and everything gone again once interception stops.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "CoreApi.h"
#include "Handle.h"
#include "HookReady.h"
#include "OsUnit.h"
#include "Question.h"
#include "RunProcess.h"

namespace {

constexpr DWORD kLimitMs = 60000;
constexpr DWORD kActorNormalExit = 3;
constexpr BYTE kEventNewProcess = 252;
constexpr BYTE kEventDialer = 1;
constexpr BYTE kEventStartup = 9;
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"DwE2E";

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

std::wstring Lower(std::wstring text) {
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool HasHookLibrary(DWORD processId) {
  return Lower(dw::GetProcessModules(processId)).find(L"\\vthook.dll|") != std::wstring::npos;
}

using dw::test::Question;

// What the callbacks saw; they run on the core's queue thread.
struct Host {
  std::mutex lock;
  std::vector<Question> questions;
  std::vector<std::wstring> programs;  // paths given to the on-execute callback, lower case
  std::map<int, int32_t> answers;      // by event; missing means allow
};

Host host;

int32_t WINAPI OnBehaviour(BYTE event, DWORD processId, int32_t, int32_t) {
  const std::lock_guard<std::mutex> guard(host.lock);
  host.questions.push_back({event, processId});
  const auto answer = host.answers.find(event);
  return answer == host.answers.end() ? 1 : answer->second;
}

int32_t WINAPI OnExec(const wchar_t* programPath) {
  const std::lock_guard<std::mutex> guard(host.lock);
  host.programs.push_back(Lower(programPath != nullptr ? programPath : L""));
  return 1;
}

void Reset(std::map<int, int32_t> answers) {
  const std::lock_guard<std::mutex> guard(host.lock);
  host.questions.clear();
  host.programs.clear();
  host.answers = std::move(answers);
}

std::vector<Question> QuestionsOf(DWORD processId) {
  const std::lock_guard<std::mutex> guard(host.lock);
  std::vector<Question> of;
  for (const Question& q : host.questions) {
    if (q.processId == processId) of.push_back(q);
  }
  return of;
}

std::vector<Question> AllQuestions() {
  const std::lock_guard<std::mutex> guard(host.lock);
  return host.questions;
}

size_t TimesAsked(int event) {
  const std::lock_guard<std::mutex> guard(host.lock);
  return static_cast<size_t>(std::count_if(host.questions.begin(), host.questions.end(),
                                           [event](const Question& q) { return q.event == event; }));
}

bool ProgramSeen(const std::wstring& fileName) {
  const std::lock_guard<std::mutex> guard(host.lock);
  return std::any_of(host.programs.begin(), host.programs.end(),
                     [&](const std::wstring& path) { return EndsWith(path, L"\\" + fileName); });
}

std::wstring ActorPath() { return L"\"" + dw::test::ProgramFolder() + L"interception_actor.exe\""; }

struct DialerRun {
  DWORD exitCode = ~0u;
  DWORD processId = 0;
  std::vector<long long> dials;  // one per call that returned
  std::string output;
};

DialerRun RunDialer(const std::wstring& arguments) {
  const auto result = dw::test::RunProcess(ActorPath() + L" dial " + arguments, kLimitMs);
  DialerRun run;
  if (result.started) run.exitCode = result.exitCode;
  run.output = result.output;
  std::istringstream lines(result.output);
  std::string what;
  long long value = 0;
  while (lines >> what >> value) {
    if (what == "pid") run.processId = static_cast<DWORD>(value);
    if (what == "dial") run.dials.push_back(value);
  }
  return run;
}

// A process started by this (unhooked) test, left running; ended at scope exit if still alive.
class Child {
 public:
  Child(std::wstring commandLine, HANDLE input) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = nul_.Get();
    startup.hStdError = nul_.Get();
    PROCESS_INFORMATION information{};
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                       &startup, &information)) {
      const dw::ScopedHandle thread(information.hThread);
      process_.Reset(information.hProcess);
      id_ = information.dwProcessId;
    }
  }
  ~Child() {
    if (Running()) TerminateProcess(process_.Get(), 1);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  DWORD Id() const { return id_; }
  bool Started() const { return process_.Valid(); }
  bool Running() const { return process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT; }
  // Exit code once ended; STILL_ACTIVE when it did not end within the bound.
  DWORD ExitCode() const {
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process_.Get(), kLimitMs) == WAIT_OBJECT_0) GetExitCodeProcess(process_.Get(), &code);
    return code;
  }

 private:
  static HANDLE OpenNul() {
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    return CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                       nullptr);
  }
  dw::ScopedFileHandle nul_{OpenNul()};
  dw::ScopedHandle process_;
  DWORD id_ = 0;
};

// Wine's own command interpreter, started unhooked: it first reads one line (which the test writes
// once the library is active in it) and only then runs its command, so that command's program is
// started by a hooked parent. Its exit code is that of its command.
class Shell {
 public:
  explicit Shell(const std::wstring& command) : child_(CommandLine(command), ReadEnd()) { readEnd_.Reset(); }
  const Child& Process() const { return child_; }
  bool Go() const {
    constexpr char kLine[] = "go\r\n";
    DWORD written = 0;
    return WriteFile(writeEnd_.Get(), kLine, sizeof(kLine) - 1, &written, nullptr) && written == sizeof(kLine) - 1;
  }

 private:
  static std::wstring CommandLine(const std::wstring& command) {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    return L"\"" + std::wstring(system) + L"\\cmd.exe\" /q /c \"set /p dw_go=" +
           (command.empty() ? L"" : L"& " + command) + L"\"";
  }
  HANDLE ReadEnd() {
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    if (!CreatePipe(readEnd_.Receive(), writeEnd_.Receive(), &inheritable, 0)) return nullptr;
    SetHandleInformation(writeEnd_.Get(), HANDLE_FLAG_INHERIT, 0);
    return readEnd_.Get();
  }
  dw::ScopedHandle readEnd_;
  dw::ScopedHandle writeEnd_;
  Child child_;
};

bool RunValueExists() {
  dw::ScopedKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) return false;
  return RegQueryValueExW(key.Get(), kRunValue, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void DeleteRunValue() {
  dw::ScopedKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, key.Receive()) == ERROR_SUCCESS) {
    RegDeleteValueW(key.Get(), kRunValue);
  }
}

struct Core {
  dw::ScopedModule module{LoadLibraryW(L"core.dll")};  // by name, as hosts load it
  dw::core::RegisterCallbackFn registerCallback = Export<dw::core::RegisterCallbackFn>(module.Get(), "RegisterCallback");
  dw::core::RegisterOnExecCallbackFn registerOnExec =
      Export<dw::core::RegisterOnExecCallbackFn>(module.Get(), "RegisterOnExecCallback");
  dw::core::StartIDSFn startIds = Export<dw::core::StartIDSFn>(module.Get(), "StartIDS");
  dw::core::StopIDSFn stopIds = Export<dw::core::StopIDSFn>(module.Get(), "StopIDS");
  bool running = false;

  bool Complete() const {
    return registerCallback != nullptr && registerOnExec != nullptr && startIds != nullptr && stopIds != nullptr;
  }
  int32_t Stop() {
    running = false;
    return stopIds();
  }
  // Whatever a failed assertion skipped: no process may keep the library after this test.
  ~Core() {
    if (running) stopIds();
    if (registerCallback != nullptr) registerCallback(nullptr);
    if (registerOnExec != nullptr) registerOnExec(nullptr);
  }
};

void CheckDialing() {
  const struct {
    int32_t answer;
    std::vector<int> asked;  // the dialer's questions after its start-up question
    DWORD exitCode;
  } cases[] = {
      {1, {kEventDialer}, kActorNormalExit},                // asked once, then allowed from the process's cache
      {0, {kEventDialer, kEventDialer}, kActorNormalExit},  // a denial is not remembered
      {255, {kEventDialer}, 0},                             // ended inside the first call
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("answer " + std::to_string(c.answer));
    Reset({{kEventDialer, c.answer}});
    const DialerRun run = RunDialer(L"2");
    EXPECT_EQ(c.exitCode, run.exitCode) << "4: the library never became active in the dialer\n" << run.output;
    ASSERT_NE(0u, run.processId) << run.output;
    std::vector<Question> expected{{kEventNewProcess, run.processId}};
    for (int event : c.asked) expected.push_back({event, run.processId});
    EXPECT_EQ(expected, QuestionsOf(run.processId));
    if (c.answer == 1) {
      ASSERT_EQ(2u, run.dials.size()) << run.output;
      for (long long result : run.dials) EXPECT_NE(635, result);
    } else if (c.answer == 0) {
      EXPECT_EQ((std::vector<long long>{635, 635}), run.dials);
    } else {
      EXPECT_TRUE(run.dials.empty()) << run.output;
    }
  }
}

void CheckStartupEntryFromShell() {
  const struct {
    int32_t answer;
    bool written;
  } cases[] = {{0, false}, {1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("answer " + std::to_string(c.answer));
    DeleteRunValue();
    ASSERT_FALSE(RunValueExists());
    Reset({{kEventStartup, c.answer}});
    const Shell shell(L"reg.exe add HKCU\\" + std::wstring(kRunKey) + L" /v " + kRunValue + L" /d x /f");
    ASSERT_TRUE(shell.Process().Started()) << GetLastError();
    ASSERT_TRUE(dw::test::AwaitHookReady(shell.Process().Id(), kLimitMs)) << "the sweep missed cmd.exe";
    ASSERT_TRUE(shell.Go());
    const DWORD exitCode = shell.Process().ExitCode();
    ASSERT_NE(static_cast<DWORD>(STILL_ACTIVE), exitCode) << "cmd.exe did not end";
    EXPECT_TRUE(ProgramSeen(L"reg.exe")) << "reg.exe started without the library";
    EXPECT_GE(TimesAsked(kEventStartup), 1u);
    EXPECT_EQ(c.written, exitCode == 0) << exitCode;
    EXPECT_EQ(c.written, RunValueExists());
    DeleteRunValue();
  }
}

TEST(InterceptionEndToEnd, HookedProcessesAskTheHostAndLoseTheLibraryOnStop) {
  Core core;
  ASSERT_TRUE(core.module.Valid()) << GetLastError();
  ASSERT_TRUE(core.Complete());
  Reset({});
  ASSERT_EQ(&OnBehaviour, core.registerCallback(&OnBehaviour));
  ASSERT_EQ(&OnExec, core.registerOnExec(&OnExec));
  core.running = true;
  ASSERT_EQ(1, core.startIds());
  EXPECT_FALSE(HasHookLibrary(GetCurrentProcessId())) << "the core's own process must never ask itself";

  {
    SCOPED_TRACE("dialing");
    CheckDialing();
  }
  {
    SCOPED_TRACE("startup entry");
    CheckStartupEntryFromShell();
  }

  // Processes running when interception stops: one of this suite's and Wine's command interpreter.
  const std::wstring finishName = L"dw_interception_finish_" + std::to_wstring(GetCurrentProcessId());
  const dw::ScopedHandle finish(CreateEventW(nullptr, TRUE, FALSE, finishName.c_str()));
  ASSERT_TRUE(finish.Valid());
  const Child holder(ActorPath() + L" hold " + finishName, nullptr);
  const Shell idleShell(L"");
  ASSERT_TRUE(holder.Started() && idleShell.Process().Started());
  for (const Child* child : {&holder, &idleShell.Process()}) {
    ASSERT_TRUE(dw::test::AwaitHookReady(child->Id(), kLimitMs)) << child->Id();
    EXPECT_TRUE(HasHookLibrary(child->Id())) << child->Id();
  }

  EXPECT_EQ(1, core.Stop());
  for (const Child* child : {&holder, &idleShell.Process()}) {
    EXPECT_TRUE(child->Running()) << child->Id();
    EXPECT_FALSE(HasHookLibrary(child->Id())) << child->Id() << " " << dw::GetProcessModules(child->Id());
  }

  Reset({});
  const DialerRun after = RunDialer(L"2 now");
  EXPECT_EQ(kActorNormalExit, after.exitCode) << after.output;
  EXPECT_EQ(2u, after.dials.size()) << after.output;
  EXPECT_EQ(std::vector<Question>{}, AllQuestions());

  SetEvent(finish.Get());
  EXPECT_EQ(kActorNormalExit, holder.ExitCode());
  EXPECT_TRUE(idleShell.Go());
  EXPECT_EQ(0u, idleShell.Process().ExitCode());
}

}  // namespace
