// Injection mode end to end: core.dll loaded by name from a folder where a stand-in hook library
// (inject_probe.dll, as "vthook.dll") lies beside it, real processes that receive the library,
// pass it to their children, ask the core through it, and lose it again when interception stops.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include <psapi.h>
#include <tlhelp32.h>

#include "CoreApi.h"
#include "Handle.h"
#include "HookReady.h"
#include "OsUnit.h"
#include "RemoteLibrary.h"
#include "RunProcess.h"

namespace {

constexpr DWORD kWaitLimitMs = 60000;

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The core by name, as hosts load it (the copy beside this program, with the stand-in library
// beside it), with its start and stop exports.
struct CoreLibrary {
  dw::ScopedModule module{LoadLibraryW(L"core.dll")};
  dw::core::StartIDSFn startIds = Export<dw::core::StartIDSFn>(module.Get(), "StartIDS");
  dw::core::StopIDSFn stopIds = Export<dw::core::StopIDSFn>(module.Get(), "StopIDS");
  bool Ready() const { return module.Valid() && startIds != nullptr && stopIds != nullptr; }
};

std::wstring Lower(std::wstring text) {
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

std::wstring LibraryPath() { return dw::test::ProgramFolder() + L"vthook.dll"; }

bool HasLibrary(DWORD processId) {
  return Lower(dw::GetProcessModules(processId)).find(L"|" + Lower(LibraryPath()) + L"|") != std::wstring::npos;
}

// Processes (other than this one) that have the library loaded now.
std::vector<DWORD> ProcessesWithLibrary() {
  std::vector<DWORD> ids(4096);
  DWORD bytes = 0;
  EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes);
  ids.resize(bytes / sizeof(DWORD));
  std::vector<DWORD> holders;
  for (DWORD id : ids) {
    if (id != 0 && HasLibrary(id)) holders.push_back(id);
  }
  return holders;
}

struct Started {
  dw::ScopedHandle process;
  DWORD id = 0;
};

Started Start(const std::wstring& arguments, DWORD creationFlags = 0) {
  std::wstring commandLine = L"\"" + dw::test::ProgramFolder() + L"inject_target.exe\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION information{};
  Started started;
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, creationFlags, nullptr, nullptr, &startup,
                     &information)) {
    const dw::ScopedHandle thread(information.hThread);
    started.process.Reset(information.hProcess);
    started.id = information.dwProcessId;
  }
  return started;
}

// Exit code once the process ended; STILL_ACTIVE when it did not end within the bound.
DWORD ExitCodeOf(const Started& started) {
  if (WaitForSingleObject(started.process.Get(), kWaitLimitMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(started.process.Get(), &code);
  return code;
}

class NamedEvent {
 public:
  explicit NamedEvent(const std::wstring& role)
      : name_(L"dw_injection_" + role + L"_" + std::to_wstring(GetCurrentProcessId())),
        event_(CreateEventW(nullptr, TRUE, FALSE, name_.c_str())) {}
  const std::wstring& Name() const { return name_; }
  HANDLE Get() const { return event_.Get(); }
  bool Wait() const { return WaitForSingleObject(event_.Get(), kWaitLimitMs) == WAIT_OBJECT_0; }
  void Set() const { SetEvent(event_.Get()); }

 private:
  std::wstring name_;
  dw::ScopedHandle event_;
};

// The behaviour callback holds every dialer question until the test releases it, so that a
// hooked call is still waiting when interception stops.
HANDLE questionArrived = nullptr;
HANDLE releaseAnswers = nullptr;
std::atomic<DWORD> firstAsker{0};

int32_t WINAPI HoldDialerQuestions(BYTE event, DWORD processId, int32_t, int32_t) {
  if (event != 1) return 1;
  DWORD none = 0;
  firstAsker.compare_exchange_strong(none, processId);
  SetEvent(questionArrived);
  WaitForSingleObject(releaseAnswers, kWaitLimitMs);
  return 1;
}

// StartIDS or StopIDS called on a thread of its own, so that the test can tell a call that never
// returns.
struct ExportCall {
  dw::core::StopIDSFn function = nullptr;
  HANDLE entered = nullptr;
  int32_t result = -1;
};

DWORD WINAPI CallExport(void* parameter) {
  auto* call = static_cast<ExportCall*>(parameter);
  if (call->entered != nullptr) SetEvent(call->entered);
  call->result = call->function();
  return 0;
}

// The result of `function`, or -2 when it did not return within the bound (its thread is left).
int32_t CallWithin(dw::core::StopIDSFn function, DWORD limitMs) {
  auto* call = new ExportCall{function};
  const dw::ScopedHandle thread(CreateThread(nullptr, 0, &CallExport, call, 0, nullptr));
  if (!thread) return -1;
  if (WaitForSingleObject(thread.Get(), limitMs) != WAIT_OBJECT_0) return -2;  // `call` stays with the thread
  const int32_t result = call->result;
  delete call;
  return result;
}

// The running console hosts.
std::vector<DWORD> ConsoleHosts() {
  std::vector<DWORD> hosts;
  const dw::ScopedFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  if (!snapshot || !Process32FirstW(snapshot.Get(), &entry)) return hosts;
  do {
    if (lstrcmpiW(entry.szExeFile, L"conhost.exe") == 0) hosts.push_back(entry.th32ProcessID);
  } while (Process32NextW(snapshot.Get(), &entry));
  return hosts;
}

// A program given a console of its own gets the library; the console host serving it does not.
TEST(Injection, TheConsoleHostIsLeftAlone) {
  const NamedEvent finish(L"host_finish");
  const CoreLibrary core;
  ASSERT_TRUE(core.Ready()) << GetLastError();
  EXPECT_EQ(core.startIds(), 1);

  const Started program = Start(L"idle " + finish.Name(), CREATE_NEW_CONSOLE);
  ASSERT_TRUE(program.process.Valid());
  ASSERT_TRUE(dw::test::AwaitHookReady(program.id, kWaitLimitMs)) << "the sweep missed the program";
  const std::vector<DWORD> hosts = ConsoleHosts();
  ASSERT_FALSE(hosts.empty()) << "the new console has no host process";
  Sleep(2000);  // the sweep's rounds come every quarter of a second
  for (DWORD host : hosts) EXPECT_FALSE(HasLibrary(host)) << "console host " << host;

  finish.Set();
  EXPECT_EQ(ExitCodeOf(program), 0u);
  EXPECT_EQ(core.stopIds(), 1);
}

TEST(Injection, LibraryReachesEveryProcessAndLeavesThemAllOnStop) {
  ASSERT_TRUE(ProcessesWithLibrary().empty()) << "a previous run left the library behind";
  const NamedEvent go(L"go");
  const NamedEvent asking(L"asking");
  const NamedEvent askingLater(L"asking_later");
  const NamedEvent finish(L"finish");
  const NamedEvent question(L"question");
  const NamedEvent release(L"release");
  questionArrived = question.Get();
  releaseAnswers = release.Get();

  // Running before interception starts.
  const Started before = Start(L"ask " + go.Name() + L" " + asking.Name() + L" " + finish.Name());
  ASSERT_TRUE(before.process.Valid());

  const CoreLibrary core;
  ASSERT_TRUE(core.Ready()) << GetLastError();
  const auto registerCallback = Export<dw::core::RegisterCallbackFn>(core.module.Get(), "RegisterCallback");
  ASSERT_TRUE(registerCallback != nullptr);
  registerCallback(&HoldDialerQuestions);

  EXPECT_EQ(core.startIds(), 1);
  EXPECT_TRUE(HasLibrary(before.id));
  EXPECT_FALSE(HasLibrary(GetCurrentProcessId())) << "the core's own process must never ask itself";

  // This process carries no library, so what it starts is found by the sweep; that child then
  // starts one of its own, which must have the library before its first instruction.
  const Started parent = Start(L"spawn first-check");
  ASSERT_TRUE(parent.process.Valid());
  EXPECT_EQ(ExitCodeOf(parent), 10u) << "20: the child ran without the library; 30: the sweep missed the parent";

  // Two hooked calls waiting when interception stops: one inside the callback, one queued behind it.
  // The sweep's rounds run between questions, so the second process has its library before the
  // first question is held.
  const Started later = Start(L"ask " + go.Name() + L" " + askingLater.Name() + L" " + finish.Name() + L" await");
  ASSERT_TRUE(later.process.Valid());
  ASSERT_TRUE(dw::test::AwaitHookReady(later.id, kWaitLimitMs)) << "the sweep missed the second process";
  go.Set();
  ASSERT_TRUE(asking.Wait());
  ASSERT_TRUE(askingLater.Wait());
  ASSERT_TRUE(question.Wait());
  EXPECT_TRUE(firstAsker == before.id || firstAsker == later.id) << firstAsker;

  ExportCall stop{core.stopIds, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  const dw::ScopedHandle entered(stop.entered);
  const dw::ScopedHandle stopper(CreateThread(nullptr, 0, &CallExport, &stop, 0, nullptr));
  ASSERT_TRUE(stopper.Valid());
  WaitForSingleObject(entered.Get(), kWaitLimitMs);
  release.Set();
  ASSERT_EQ(WaitForSingleObject(stopper.Get(), kWaitLimitMs), WAIT_OBJECT_0) << "StopIDS hung";
  EXPECT_EQ(stop.result, 1);

  // Nobody keeps the library, and the processes that were waiting in a hooked call live on.
  EXPECT_EQ(ProcessesWithLibrary(), std::vector<DWORD>{});
  EXPECT_EQ(WaitForSingleObject(before.process.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(later.process.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  finish.Set();
  EXPECT_EQ(ExitCodeOf(before), 0u);
  EXPECT_EQ(ExitCodeOf(later), 0u);
  registerCallback(nullptr);
}

// The two ways of starting the loading thread in another process: CreateRemoteThread, and the
// native NtCreateThreadEx that also reaches processes of other sessions from session 0 (Wine has
// one session, so the route is forced here). Each loads the library into a child that has not yet
// run, hands it the core's data, and the child's hooked call then asks the core.
std::atomic<DWORD> routeAsker{0};

int32_t WINAPI RecordAsker(BYTE event, DWORD processId, int32_t, int32_t) {
  if (event == 1) routeAsker = processId;
  return 1;
}

struct SuspendedTarget {
  dw::ScopedHandle process;
  dw::ScopedHandle thread;
  DWORD id = 0;
};

SuspendedTarget StartSuspended(const std::wstring& arguments) {
  std::wstring commandLine = L"\"" + dw::test::ProgramFolder() + L"inject_target.exe\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION information{};
  SuspendedTarget started;
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                     &information)) {
    started.process.Reset(information.hProcess);
    started.thread.Reset(information.hThread);
    started.id = information.dwProcessId;
  }
  return started;
}

// What the core handed a process it injected: the same unhook event (as this process's handle),
// server and queue, so that a library loaded here asks the core and leaves with StopIDS.
struct CoreHandover {
  dw::ScopedHandle unhook;
  dw::inject::InjectorData data{};
  dw::inject::Handover Get() const { return {unhook.Get(), data.hostProcessId, data.queueName, nullptr}; }
};

bool ReadCoreHandover(HANDLE injected, CoreHandover& handover) {
  const HMODULE module = dw::inject::FindRemoteModule(injected, LibraryPath().c_str());
  if (module == nullptr || !dw::inject::ReadInjectorData(injected, module, handover.data)) return false;
  HANDLE unhook = nullptr;
  if (!DuplicateHandle(injected, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handover.data.unhook)),
                       GetCurrentProcess(), &unhook, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return false;
  }
  handover.unhook.Reset(unhook);
  return handover.data.queueName[0] != L'\0';
}

TEST(InjectionRoutes, EachThreadRouteLoadsTheLibraryAndTheLibraryAsks) {
  ASSERT_TRUE(ProcessesWithLibrary().empty()) << "a previous run left the library behind";
  const NamedEvent go(L"route_go");
  const NamedEvent asking(L"route_asking");
  const NamedEvent finish(L"route_finish");
  const Started donor = Start(L"idle " + finish.Name());
  ASSERT_TRUE(donor.process.Valid());

  const CoreLibrary core;
  ASSERT_TRUE(core.Ready()) << GetLastError();
  const auto registerCallback = Export<dw::core::RegisterCallbackFn>(core.module.Get(), "RegisterCallback");
  ASSERT_TRUE(registerCallback != nullptr);
  registerCallback(&RecordAsker);
  ASSERT_EQ(core.startIds(), 1);
  ASSERT_TRUE(dw::test::AwaitHookReady(donor.id, kWaitLimitMs));
  CoreHandover handover;
  ASSERT_TRUE(ReadCoreHandover(donor.process.Get(), handover));

  const dw::inject::ThreadRoute routes[] = {dw::inject::ThreadRoute::RemoteThread,
                                            dw::inject::ThreadRoute::NativeThreadEx};
  std::vector<SuspendedTarget> targets;
  for (const auto route : routes) {
    SCOPED_TRACE(route == dw::inject::ThreadRoute::RemoteThread ? "CreateRemoteThread" : "NtCreateThreadEx");
    const auto other = route == dw::inject::ThreadRoute::RemoteThread ? dw::inject::ThreadRoute::NativeThreadEx
                                                                       : dw::inject::ThreadRoute::RemoteThread;
    targets.push_back(StartSuspended(L"ask " + go.Name() + L" " + asking.Name() + L" " + finish.Name()));
    const SuspendedTarget& target = targets.back();
    ASSERT_TRUE(target.process.Valid());
    // In one session the automatic choice is the plain call.
    EXPECT_EQ(dw::inject::AutomaticRouteFor(target.process.Get()), dw::inject::ThreadRoute::RemoteThread);

    dw::inject::SetThreadRoute(route);
    const LONG throughRoute = dw::inject::ThreadsStartedThrough(route);
    const LONG throughOther = dw::inject::ThreadsStartedThrough(other);
    const auto result = dw::inject::InjectLibrary(target.process.Get(), target.id, LibraryPath().c_str(),
                                                  handover.Get(), dw::inject::kInjectTimeoutMs);
    dw::inject::SetThreadRoute(dw::inject::ThreadRoute::Automatic);
    ASSERT_EQ(result, dw::inject::InjectResult::Loaded);
    EXPECT_GT(dw::inject::ThreadsStartedThrough(route), throughRoute);
    EXPECT_EQ(dw::inject::ThreadsStartedThrough(other), throughOther);
    EXPECT_TRUE(HasLibrary(target.id));

    // Let go: its hooked call asks the core, through the queue it was handed.
    routeAsker = 0;
    ResetEvent(asking.Get());
    ASSERT_NE(ResumeThread(target.thread.Get()), static_cast<DWORD>(-1));
    go.Set();
    ASSERT_TRUE(asking.Wait());
    const ULONGLONG deadline = GetTickCount64() + kWaitLimitMs;
    while (routeAsker != target.id && GetTickCount64() < deadline) Sleep(20);
    EXPECT_EQ(routeAsker, target.id) << "the library loaded through this route did not ask";
    ResetEvent(go.Get());
  }

  // StopIDS takes the library out of them too: they were handed the core's unhook event.
  EXPECT_EQ(core.stopIds(), 1);
  EXPECT_EQ(ProcessesWithLibrary(), std::vector<DWORD>{});
  finish.Set();
  for (const SuspendedTarget& target : targets) {
    EXPECT_EQ(WaitForSingleObject(target.process.Get(), kWaitLimitMs), static_cast<DWORD>(WAIT_OBJECT_0));
  }
  registerCallback(nullptr);
}

// Under with_stopped_process.sh, which stops a program of the prefix (its Unix process) before this
// test and lets it go on afterwards: a process that takes no calls from the system, as a hung one,
// cannot take the library, yet starting and stopping interception come back, and a program started
// meanwhile still gets the library.
TEST(InjectionBesideAHungProcess, StartAndStopComeBackAndNewProcessesStillGetTheLibrary) {
  wchar_t stopped[16] = {};
  if (GetEnvironmentVariableW(L"DW_STOPPED_PROCESS", stopped, 16) == 0) {
    GTEST_SKIP() << "run through with_stopped_process.sh";
  }
  const NamedEvent finish(L"hung_finish");
  const CoreLibrary core;
  ASSERT_TRUE(core.Ready()) << GetLastError();

  // Not every process took the library, and the start says so.
  EXPECT_EQ(CallWithin(core.startIds, 4 * kWaitLimitMs), 0) << "-2: StartIDS hung";
  const Started program = Start(L"idle " + finish.Name());
  ASSERT_TRUE(program.process.Valid());
  EXPECT_TRUE(dw::test::AwaitHookReady(program.id, kWaitLimitMs)) << "the sweep stopped at the hung process";
  EXPECT_NE(CallWithin(core.stopIds, 4 * kWaitLimitMs), -2) << "StopIDS hung";
  finish.Set();
  EXPECT_EQ(ExitCodeOf(program), 0u);
}

}  // namespace
