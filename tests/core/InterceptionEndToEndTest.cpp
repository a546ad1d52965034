// Interception end to end with the real chain: core.dll loaded by name, the real vthook.dll beside
// it injected by the core into processes this test starts (the sweep finds them, since this
// process carries no library) and passed on by them to their children, the hooked calls asking
// the callbacks registered here, and everything gone again once interception stops.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>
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
constexpr BYTE kEventWorm = 0;
constexpr BYTE kEventDialer = 1;
constexpr BYTE kEventService = 7;
constexpr BYTE kEventStartup = 9;
constexpr BYTE kEventHiddenInstall = 10;
constexpr BYTE kEventHosts = 12;
constexpr BYTE kEventSelfRun = 249;
constexpr BYTE kEventNewProcess = 252;
constexpr BYTE kEventOpenProcess = 253;
constexpr int kConnectionRefused = 10061;  // WSAECONNREFUSED: the attempt reached the network
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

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
  std::wstring executing;              // the last path given to the on-execute callback, lower case
  std::map<DWORD, std::wstring> started;  // the path of each process that asked its start-up question
  std::map<int, int32_t> answers;         // by event; missing means allow
};

Host host;

int32_t WINAPI OnBehavior(BYTE event, DWORD processId, int32_t, int32_t) {
  const std::lock_guard<std::mutex> guard(host.lock);
  host.questions.push_back({event, processId});
  // The core passes a start-up question's program path to the on-execute callback just before.
  if (event == kEventNewProcess) host.started[processId] = host.executing;
  const auto answer = host.answers.find(event);
  return answer == host.answers.end() ? 1 : answer->second;
}

int32_t WINAPI OnExec(const wchar_t* programPath) {
  const std::lock_guard<std::mutex> guard(host.lock);
  host.executing = Lower(programPath != nullptr ? programPath : L"");
  return 1;
}

void Reset(std::map<int, int32_t> answers) {
  const std::lock_guard<std::mutex> guard(host.lock);
  host.questions.clear();
  host.executing.clear();
  host.started.clear();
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

// The process that asked its start-up question as program `fileName`; 0 when none did.
DWORD StartedAs(const std::wstring& fileName) {
  const std::lock_guard<std::mutex> guard(host.lock);
  for (const auto& [processId, path] : host.started) {
    if (EndsWith(path, L"\\" + fileName)) return processId;
  }
  return 0;
}

// Exactly `expected` was asked about the `involved` processes, in order. Any process that starts
// meanwhile asks its start-up question too (Wine's console host beside every console program, a
// program some other part of the machine starts): that is the only question allowed from elsewhere.
void ExpectAsked(const std::vector<Question>& expected, const std::vector<DWORD>& involved) {
  std::vector<Question> about;
  for (const Question& q : AllQuestions()) {
    if (std::find(involved.begin(), involved.end(), q.processId) != involved.end()) {
      about.push_back(q);
    } else {
      const std::lock_guard<std::mutex> guard(host.lock);
      const auto started = host.started.find(q.processId);
      EXPECT_EQ(static_cast<int>(q.event), static_cast<int>(kEventNewProcess))
          << q << " asked by a process this case did not start: "
          << (started != host.started.end() ? started->second : std::wstring(L"(not seen starting)"));
    }
  }
  EXPECT_EQ(expected, about);
}

// Waits until process `processId` asked its start-up question, so that it cannot arrive later.
bool AwaitStartupQuestion(DWORD processId) {
  const ULONGLONG deadline = GetTickCount64() + kLimitMs;
  for (;;) {
    {
      const std::lock_guard<std::mutex> guard(host.lock);
      if (host.started.count(processId) != 0) return true;
    }
    if (GetTickCount64() >= deadline) return false;
    Sleep(10);
  }
}

std::wstring ActorPath() { return L"\"" + dw::test::ProgramFolder() + L"interception_actor.exe\""; }

struct ActorRun {
  DWORD exitCode = ~0u;
  DWORD processId = 0;
  std::vector<long long> results;  // one per call that returned
  std::string output;
};

// Runs the actor in `mode` ("dial" or "connect") to its end.
ActorRun RunActor(const std::string& mode, const std::wstring& arguments) {
  const auto result =
      dw::test::RunProcess(ActorPath() + L" " + std::wstring(mode.begin(), mode.end()) + L" " + arguments, kLimitMs);
  ActorRun run;
  if (result.started) run.exitCode = result.exitCode;
  run.output = result.output;
  const dw::test::ActorReport report = dw::test::ReadActorReport(result.output, mode);
  run.processId = report.processId;
  run.results = report.results;
  return run;
}

// The value the actor printed after `key`; -1 when it printed none.
long long Printed(const ActorRun& run, const std::string& key) {
  std::istringstream lines(run.output);
  std::string what;
  long long value = 0;
  while (lines >> what >> value) {
    if (what == key) return value;
  }
  return -1;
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

bool RunValueExists(const std::wstring& value) {
  dw::ScopedKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) return false;
  return RegQueryValueExW(key.Get(), value.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void DeleteRunValue(const std::wstring& value) {
  dw::ScopedKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, key.Receive()) == ERROR_SUCCESS) {
    RegDeleteValueW(key.Get(), value.c_str());
  }
}

bool ServiceExists(const std::wstring& name) {
  const dw::ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return false;
  return dw::ScopedServiceHandle(OpenServiceW(manager.Get(), name.c_str(), SERVICE_QUERY_STATUS)).Valid();
}

void DeleteServiceNamed(const std::wstring& name) {
  const dw::ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return;
  const dw::ScopedServiceHandle service(OpenServiceW(manager.Get(), name.c_str(), DELETE));
  if (service) DeleteService(service.Get());
}

std::wstring HostsPath() {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  return std::wstring(system) + L"\\drivers\\etc\\hosts";
}

// The file's bytes; empty when it cannot be read.
std::string FileBytes(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Puts the hosts file back as it was, whatever a case did to it.
class HostsRestorer {
 public:
  HostsRestorer() : path_(HostsPath()), bytes_(FileBytes(path_)) {}
  ~HostsRestorer() {
    if (FileBytes(path_) != bytes_) std::ofstream(path_.c_str(), std::ios::binary | std::ios::trunc) << bytes_;
  }
  HostsRestorer(const HostsRestorer&) = delete;
  HostsRestorer& operator=(const HostsRestorer&) = delete;
  const std::string& Bytes() const { return bytes_; }

 private:
  std::wstring path_;
  std::string bytes_;
};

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
    const ActorRun run = RunActor("dial", L"2");
    EXPECT_EQ(c.exitCode, run.exitCode) << "4: the library never became active in the dialer\n" << run.output;
    ASSERT_NE(0u, run.processId) << run.output;
    std::vector<Question> expected{{kEventNewProcess, run.processId}};
    for (int event : c.asked) expected.push_back({event, run.processId});
    EXPECT_EQ(expected, QuestionsOf(run.processId));
    if (c.answer == 1) {
      ASSERT_EQ(2u, run.results.size()) << run.output;
      for (long long result : run.results) EXPECT_NE(635, result);
    } else if (c.answer == 0) {
      EXPECT_EQ((std::vector<long long>{635, 635}), run.results);
    } else {
      EXPECT_TRUE(run.results.empty()) << run.output;
    }
  }
}

// A shell's id and its exit code.
struct ShellRun {
  DWORD processId = 0;
  DWORD exitCode = STILL_ACTIVE;
};

// Runs `command` in a shell the library is active in, to the shell's end.
void RunInHookedShell(const std::wstring& command, ShellRun& run) {
  const Shell shell(command);
  ASSERT_TRUE(shell.Process().Started()) << GetLastError();
  run.processId = shell.Process().Id();
  ASSERT_TRUE(dw::test::AwaitHookReady(run.processId, kLimitMs)) << "the sweep missed cmd.exe";
  ASSERT_TRUE(shell.Go());
  run.exitCode = shell.Process().ExitCode();
  ASSERT_NE(static_cast<DWORD>(STILL_ACTIVE), run.exitCode) << "cmd.exe did not end";
}

// The shell's own start-up question (the sweep found it), then `events` asked by the program it
// started, which begins with that program's start-up question.
std::vector<Question> ShellThenProgram(DWORD shellId, DWORD programId, const std::vector<int>& events) {
  std::vector<Question> expected{{kEventNewProcess, shellId}, {kEventNewProcess, programId}};
  for (int event : events) expected.push_back({event, programId});
  return expected;
}

void CheckServiceCreationFromShell() {
  const struct {
    int32_t answer;
    bool created;
  } cases[] = {{0, false}, {1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("answer " + std::to_string(c.answer));
    const std::wstring name = L"DwE2E_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(c.answer);
    ASSERT_FALSE(ServiceExists(name));
    Reset({{kEventService, c.answer}});
    ShellRun run;
    RunInHookedShell(L"sc.exe create " + name + L" binPath= C:\\windows\\system32\\cmd.exe", run);
    const bool created = ServiceExists(name);
    DeleteServiceNamed(name);
    if (testing::Test::HasFatalFailure()) return;
    const DWORD sc = StartedAs(L"sc.exe");
    ASSERT_NE(0u, sc) << "sc.exe started without the library";
    ExpectAsked(ShellThenProgram(run.processId, sc, {kEventService}), {run.processId, sc});
    EXPECT_EQ(c.created, run.exitCode == 0) << run.exitCode;
    EXPECT_EQ(c.created, created);
    EXPECT_FALSE(ServiceExists(name)) << "the service was not deleted";
  }
}

void CheckProcessEndingFromShell() {
  const struct {
    int32_t answer;
    bool ended;
  } cases[] = {{0, false}, {1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("answer " + std::to_string(c.answer));
    const std::wstring finishName =
        L"dw_interception_target_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(c.answer);
    const dw::ScopedHandle finish(CreateEventW(nullptr, TRUE, FALSE, finishName.c_str()));
    ASSERT_TRUE(finish.Valid());
    const Child target(ActorPath() + L" hold " + finishName, nullptr);
    ASSERT_TRUE(target.Started());
    // Its own start-up question comes before the ones this case is about.
    ASSERT_TRUE(AwaitStartupQuestion(target.Id())) << "the sweep missed the target " << target.Id();
    Reset({{kEventOpenProcess, c.answer}});
    ShellRun run;
    ASSERT_NO_FATAL_FAILURE(RunInHookedShell(L"taskkill.exe /F /PID " + std::to_wstring(target.Id()), run));
    const DWORD taskkill = StartedAs(L"taskkill.exe");
    ASSERT_NE(0u, taskkill) << "taskkill.exe started without the library";
    // The question about ending another process names that process, not the one that asks.
    ExpectAsked({{kEventNewProcess, run.processId}, {kEventNewProcess, taskkill}, {kEventOpenProcess, target.Id()}},
                {run.processId, taskkill, target.Id()});
    EXPECT_EQ(c.ended, run.exitCode == 0) << run.exitCode;
    if (c.ended) {
      EXPECT_NE(static_cast<DWORD>(STILL_ACTIVE), target.ExitCode()) << "the target did not end";
    } else {
      EXPECT_TRUE(target.Running()) << "the target ended although ending it was denied";
      SetEvent(finish.Get());
      EXPECT_EQ(kActorNormalExit, target.ExitCode());
    }
  }
}

void CheckStartupEntryFromShell() {
  const struct {
    const wchar_t* value;
    std::map<int, int32_t> answers;
    std::vector<int> asked;
    bool written;
  } cases[] = {
      {L"DwE2E", {{kEventStartup, 0}}, {kEventStartup}, false},
      {L"DwE2E", {{kEventStartup, 1}}, {kEventStartup}, true},
      // The product's own Run value is asked as itself first, then as any start-up entry.
      {L"Vantrel", {{kEventSelfRun, 1}, {kEventStartup, 1}}, {kEventSelfRun, kEventStartup}, true},
  };
  for (const auto& c : cases) {
    const std::wstring value = c.value;
    SCOPED_TRACE(std::string(value.begin(), value.end()) + " written " + std::to_string(c.written));
    ASSERT_FALSE(RunValueExists(value)) << "left over from elsewhere; this case would delete it";
    Reset(c.answers);
    ShellRun run;
    RunInHookedShell(L"reg.exe add HKCU\\" + std::wstring(kRunKey) + L" /v " + value + L" /d x /f", run);
    const bool written = RunValueExists(value);
    DeleteRunValue(value);
    if (testing::Test::HasFatalFailure()) return;
    const DWORD reg = StartedAs(L"reg.exe");
    ASSERT_NE(0u, reg) << "reg.exe started without the library";
    ExpectAsked(ShellThenProgram(run.processId, reg, c.asked), {run.processId, reg});
    EXPECT_EQ(c.written, run.exitCode == 0) << run.exitCode;
    EXPECT_EQ(c.written, written);
  }
}

void CheckHostsFromShell() {
  const struct {
    int32_t answer;  // for the hosts file; the Windows folder it lies in is allowed
    std::vector<int> asked;
    bool written;
  } cases[] = {
      // cmd.exe writes the text and the line end separately; each denied write asks again, and
      // the first denial ends the asking about the folder.
      {0, {kEventHosts, kEventHosts}, false},
      {1, {kEventHosts, kEventHiddenInstall}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("answer " + std::to_string(c.answer));
    const HostsRestorer restorer;
    ASSERT_FALSE(restorer.Bytes().empty()) << "no hosts file to protect";
    Reset({{kEventHosts, c.answer}, {kEventHiddenInstall, 1}});
    ShellRun run;
    // No program is started: cmd.exe writes the file itself.
    ASSERT_NO_FATAL_FAILURE(RunInHookedShell(L"echo # dw>> %SystemRoot%\\system32\\drivers\\etc\\hosts", run));
    std::vector<Question> expected{{kEventNewProcess, run.processId}};
    for (int event : c.asked) expected.push_back({event, run.processId});
    ExpectAsked(expected, {run.processId});
    const std::string after = FileBytes(HostsPath());
    // Wine's cmd.exe does not report a failed echo in its exit code: the file's bytes tell.
    if (c.written) {
      EXPECT_EQ(restorer.Bytes() + "# dw\r\n", after);
    } else {
      EXPECT_EQ(restorer.Bytes(), after) << "the hosts file changed although writing it was denied";
    }
  }
}

void CheckConnecting() {
  const struct {
    int32_t answer;
    std::vector<int> asked;
  } cases[] = {
      {1, {kEventWorm}},              // asked once, then allowed from the process's cache
      {0, {kEventWorm, kEventWorm}},  // a denial is not remembered
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("answer " + std::to_string(c.answer));
    Reset({{kEventWorm, c.answer}});
    const ActorRun run = RunActor("connect", L"2");
    EXPECT_EQ(kActorNormalExit, run.exitCode) << "4: the library never became active in the actor\n" << run.output;
    ASSERT_NE(0u, run.processId) << run.output;
    std::vector<Question> expected{{kEventNewProcess, run.processId}};
    for (int event : c.asked) expected.push_back({event, run.processId});
    ExpectAsked(expected, {run.processId});
    // Allowed attempts reach the loopback port, where nobody need listen; denied ones fail in the
    // hook, before the network could refuse them.
    ASSERT_EQ(2u, run.results.size()) << run.output;
    for (long long result : run.results) {
      if (c.answer == 1) {
        EXPECT_TRUE(result == 0 || result == kConnectionRefused) << result;
      } else {
        EXPECT_TRUE(result != 0 && result != kConnectionRefused) << result;
      }
    }
  }
}

TEST(InterceptionEndToEnd, HookedProcessesAskTheHostAndLoseTheLibraryOnStop) {
  Core core;
  ASSERT_TRUE(core.module.Valid()) << GetLastError();
  ASSERT_TRUE(core.Complete());
  Reset({});
  ASSERT_EQ(&OnBehavior, core.registerCallback(&OnBehavior));
  ASSERT_EQ(&OnExec, core.registerOnExec(&OnExec));
  core.running = true;
  ASSERT_EQ(1, core.startIds());
  EXPECT_FALSE(HasHookLibrary(GetCurrentProcessId())) << "the core's own process must never ask itself";

  {
    SCOPED_TRACE("dialing");
    CheckDialing();
  }
  {
    SCOPED_TRACE("connecting");
    CheckConnecting();
  }
  {
    SCOPED_TRACE("service creation");
    CheckServiceCreationFromShell();
  }
  {
    SCOPED_TRACE("process ending");
    CheckProcessEndingFromShell();
  }
  {
    SCOPED_TRACE("startup entry");
    CheckStartupEntryFromShell();
  }
  {
    SCOPED_TRACE("hosts file");
    CheckHostsFromShell();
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

  // And one whose hooked call is in flight: a write that waits inside the library for a reader.
  const std::wstring goName = L"dw_interception_go_" + std::to_wstring(GetCurrentProcessId());
  const dw::ScopedHandle go(CreateEventW(nullptr, TRUE, FALSE, goName.c_str()));
  const dw::ScopedHandle stuck(CreateEventW(nullptr, TRUE, FALSE, (goName + L"_stuck").c_str()));
  ASSERT_TRUE(go.Valid() && stuck.Valid());
  auto writer = std::async(std::launch::async, [&] { return RunActor("stuck", goName); });
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stuck.Get(), kLimitMs)) << "the writer never got to its write";

  // The library cannot leave the writer while its call runs through it: the stop reports that.
  EXPECT_EQ(0, core.Stop());
  for (const Child* child : {&holder, &idleShell.Process()}) {
    EXPECT_TRUE(child->Running()) << child->Id();
    EXPECT_FALSE(HasHookLibrary(child->Id())) << child->Id() << " " << dw::GetProcessModules(child->Id());
  }
  // Once its write returns, the writer goes on with the library still loaded and no hook left.
  SetEvent(go.Get());
  const ActorRun written = writer.get();
  EXPECT_EQ(kActorNormalExit, written.exitCode) << written.output;
  EXPECT_EQ(1 << 20, Printed(written, "written")) << written.output;
  EXPECT_EQ(1, Printed(written, "library")) << written.output;
  EXPECT_EQ(0, Printed(written, "patched")) << written.output;

  Reset({});
  const ActorRun after = RunActor("dial", L"2 now");
  EXPECT_EQ(kActorNormalExit, after.exitCode) << after.output;
  EXPECT_EQ(2u, after.results.size()) << after.output;
  EXPECT_EQ(std::vector<Question>{}, AllQuestions());

  SetEvent(finish.Get());
  EXPECT_EQ(kActorNormalExit, holder.ExitCode());
  EXPECT_TRUE(idleShell.Go());
  EXPECT_EQ(0u, idleShell.Process().ExitCode());
}

// The injector of one bitness (run by a core or a hooked process of the other one) loads the
// library beside it into the processes it is given, waits for their hooks, and takes it out of
// every process on "/remove"; it loads nothing but a library of its own folder.
TEST(Injector, LoadsTheLibraryBesideItIntoTheGivenProcessesAndTakesItOutAgain) {
  const std::wstring injector = L"\"" + dw::test::ProgramFolder() + L"vtinject.exe\" ";
  const std::wstring finishName = L"dw_injector_finish_" + std::to_wstring(GetCurrentProcessId());
  const dw::ScopedHandle finish(CreateEventW(nullptr, TRUE, FALSE, finishName.c_str()));
  ASSERT_TRUE(finish.Valid());
  const Child holder(ActorPath() + L" hold " + finishName, nullptr);
  ASSERT_TRUE(holder.Started());
  const std::wstring id = std::to_wstring(holder.Id());
  // What a core hands the injector: the queue (none serves it here) and the unhook event, which
  // the injector duplicates from this process.
  const dw::ScopedHandle unhook(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(unhook.Valid());
  const std::wstring self = std::to_wstring(GetCurrentProcessId());
  const std::wstring handover = L"/handover=" + self + L"," + self + L"," +
                                std::to_wstring(reinterpret_cast<uintptr_t>(unhook.Get())) + L",vt_injector_test";

  const struct {
    std::wstring arguments;
    DWORD exitCode;
  } refused[] = {
      {L"", 2},
      {L"vthook.dll", 2},
      {L"vthook.dll 12x", 2},
      {L"vthook.dll 0", 2},
      {L"vthook.dll 4294967296", 2},
      {L"..\\interception\\vthook.dll " + id, 2},
      {L"C:\\windows\\system32\\shell32.dll " + id, 2},
      {L"vthook.exe " + id, 2},
      {L"/remove", 2},
      {L"vthook.dll " + id, 2},                                       // nothing to hand the library
      {L"vthook.dll /handover=1,1,1,vt_x " + id, 2},                  // an event this process lacks
      {L"vthook.dll " + handover + L"\\..\\x " + id, 2},              // not a queue name
  };
  for (const auto& c : refused) {
    const auto run = dw::test::RunProcess(injector + c.arguments, kLimitMs);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(c.exitCode, run.exitCode) << std::string(c.arguments.begin(), c.arguments.end());
  }
  EXPECT_FALSE(HasHookLibrary(holder.Id())) << "a refused call loaded the library";

  const auto load = dw::test::RunProcess(injector + L"vthook.dll " + handover + L" " + id, kLimitMs);
  ASSERT_TRUE(load.started);
  EXPECT_EQ(0u, load.exitCode);
  EXPECT_TRUE(dw::test::AwaitHookReady(holder.Id(), 0)) << "the injector returned before the hooks were in";
  EXPECT_TRUE(HasHookLibrary(holder.Id()));

  // The core sets the one event of its start, then has the injector wait for the library to go.
  ASSERT_TRUE(SetEvent(unhook.Get()));
  const auto remove = dw::test::RunProcess(injector + L"/remove vthook.dll", kLimitMs);
  ASSERT_TRUE(remove.started);
  EXPECT_EQ(0u, remove.exitCode);
  EXPECT_FALSE(HasHookLibrary(holder.Id()));
  EXPECT_TRUE(holder.Running());
  SetEvent(finish.Get());
  EXPECT_EQ(kActorNormalExit, holder.ExitCode());
}

// The dialing results an actor printed into `file`, which is then removed.
std::vector<long long> DialResultsIn(const std::wstring& file) {
  std::ifstream in(file.c_str(), std::ios::binary);
  const std::string output{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  DeleteFileW(file.c_str());
  return dw::test::ReadActorReport(output, "dial").results;
}

// On 64-bit Windows a 64-bit core covers 32-bit processes too: a hooked 64-bit shell hands a 32-bit
// child to the 32-bit injector shipped beside the core (vtinject32.exe, with vthook32.dll), and a
// 64-bit one gets the library as always. Both dialers ask, and both are denied.
TEST(InterceptionEndToEnd, DialersOfBothBitnessesStartedByAHookedShellAreAskedAndDenied) {
  if (sizeof(void*) == 4) GTEST_SKIP() << "a 32-bit core takes driver mode on 64-bit Windows";
  const std::wstring folder = dw::test::ProgramFolder();
  for (const wchar_t* part : {L"vthook32.dll", L"vtinject32.exe", L"interception_actor32.exe"}) {
    if (GetFileAttributesW((folder + part).c_str()) == INVALID_FILE_ATTRIBUTES) {
      GTEST_SKIP() << "no i686 build beside this one: " << std::string(part, part + wcslen(part)) << " is missing";
    }
  }
  // Started before interception, with no arguments: it only prints its id.
  const auto probe = dw::test::RunProcess(L"\"" + folder + L"interception_actor32.exe\"", kLimitMs);
  if (!probe.started) GTEST_SKIP() << "this machine cannot run 32-bit code";

  Core core;
  ASSERT_TRUE(core.module.Valid() && core.Complete());
  Reset({{kEventDialer, 0}});
  ASSERT_EQ(&OnBehavior, core.registerCallback(&OnBehavior));
  ASSERT_EQ(&OnExec, core.registerOnExec(&OnExec));
  core.running = true;
  ASSERT_EQ(1, core.startIds());

  wchar_t temp[MAX_PATH] = {};
  ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
  const std::wstring tag = std::to_wstring(GetCurrentProcessId());
  const std::wstring out32 = std::wstring(temp) + L"dw_dial32_" + tag + L".txt";
  const std::wstring out64 = std::wstring(temp) + L"dw_dial64_" + tag + L".txt";
  ShellRun run;
  RunInHookedShell(L"\"" + folder + L"interception_actor32.exe\" dial 1 > \"" + out32 + L"\" & \"" + folder +
                       L"interception_actor.exe\" dial 1 > \"" + out64 + L"\"",
                   run);
  EXPECT_EQ(kActorNormalExit, run.exitCode) << "4: the library never became active in the 64-bit dialer";

  const DWORD dialer32 = StartedAs(L"interception_actor32.exe");
  const DWORD dialer64 = StartedAs(L"interception_actor.exe");
  ASSERT_NE(0u, dialer32) << "the 32-bit dialer never asked its start-up question";
  ASSERT_NE(0u, dialer64);
  EXPECT_EQ((std::vector<Question>{{kEventNewProcess, dialer32}, {kEventDialer, dialer32}}), QuestionsOf(dialer32));
  EXPECT_EQ((std::vector<Question>{{kEventNewProcess, dialer64}, {kEventDialer, dialer64}}), QuestionsOf(dialer64));
  // 635, RAS's "unknown error": what a denied dial returns without reaching the system.
  EXPECT_EQ(std::vector<long long>{635}, DialResultsIn(out32));
  EXPECT_EQ(std::vector<long long>{635}, DialResultsIn(out64));
  EXPECT_EQ(1, core.Stop()) << "a library stayed in a process";
}

}  // namespace
