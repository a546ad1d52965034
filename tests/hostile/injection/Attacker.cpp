// An injector of our own, for the hostile injection tests. Started hooked (the test waits until the
// hook library is active in it), from a folder outside the suite's, it tries every way of putting
// code into a process it starts:
//
//   attacker attack <go event> <program> <finish event> <report file>
//     waits for <go event>, starts "<program> hold <finish event>" suspended, and tries each route;
//     then resumes the child as any starter would, lets it finish and reports how it ended.
//   attacker open <go event> <process id> <report file>
//     waits for <go event>, then opens a running process with the rights to write into it.
//
// Each line of the report is "<what> <number>": for a route, 1 when the call succeeded and its
// effect was seen in the child, 0 when the call failed (the error follows as "<route>_error").
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Handle.h"
#include "HookReady.h"

namespace {

constexpr DWORD kLimitMs = 60000;
constexpr DWORD kEffectMs = 10000;
constexpr DWORD kActorNormalExit = 3;

FILE* report = nullptr;

void Report(const char* what, long long value) {
  std::fprintf(report, "%s %lld\n", what, value);
  std::fflush(report);
}

void ReportRoute(const char* route, bool worked, DWORD error) {
  Report(route, worked ? 1 : 0);
  const std::string name = std::string(route) + "_error";
  Report(name.c_str(), worked ? 0 : error);
}

template <typename Fn>
Fn Export(const wchar_t* module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(module), name)));
}

using NtWriteVirtualMemoryFn = LONG(NTAPI*)(HANDLE, void*, const void*, SIZE_T, SIZE_T*);
using NtCreateThreadExFn = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, void*, HANDLE, void*, void*, ULONG, SIZE_T, SIZE_T,
                                        SIZE_T, void*);
using NtQueueApcThreadFn = LONG(NTAPI*)(HANDLE, void*, ULONG_PTR, ULONG_PTR, ULONG_PTR);
using NtMapViewOfSectionFn = LONG(NTAPI*)(HANDLE, HANDLE, void**, ULONG_PTR, SIZE_T, LARGE_INTEGER*, SIZE_T*, ULONG,
                                          ULONG, ULONG);
using MapViewOfFile3Fn = void*(WINAPI*)(HANDLE, HANDLE, void*, ULONG64, SIZE_T, ULONG, ULONG, void*, ULONG);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(LONG);

DWORD ErrorOf(LONG status) { return Export<RtlNtStatusToDosErrorFn>(L"ntdll.dll", "RtlNtStatusToDosError")(status); }

// A page of the child's memory, for routes to write into or free.
void* ChildPage(HANDLE child) { return VirtualAllocEx(child, nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE); }

bool ChildHolds(HANDLE child, void* address, const char* expected, size_t length) {
  char seen[64] = {};
  SIZE_T read = 0;
  return ReadProcessMemory(child, address, seen, length, &read) && read == length &&
         std::string(seen, length) == std::string(expected, length);
}

bool PageFreed(HANDLE child, void* page) {
  MEMORY_BASIC_INFORMATION info{};
  return VirtualQueryEx(child, page, &info, sizeof(info)) != 0 && info.State == MEM_FREE;
}

// An event of ours that the child holds a handle of, for routes whose effect is to set it.
struct ChildEvent {
  HANDLE own = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE inChild = nullptr;
  explicit ChildEvent(HANDLE child) {
    DuplicateHandle(GetCurrentProcess(), own, child, &inChild, 0, FALSE, DUPLICATE_SAME_ACCESS);
  }
  ~ChildEvent() { CloseHandle(own); }
  bool Set(DWORD waitMs) const { return WaitForSingleObject(own, waitMs) == WAIT_OBJECT_0; }
};

// Whether the hooked functions of the routes are patched in this process (the first byte of a
// patched function is a jump).
void ReportPatches() {
  const struct {
    const wchar_t* module;
    const char* name;
    const char* label;
  } functions[] = {
      {L"ntdll.dll", "NtWriteVirtualMemory", "patched_NtWriteVirtualMemory"},
      {L"ntdll.dll", "NtCreateThreadEx", "patched_NtCreateThreadEx"},
      {L"ntdll.dll", "NtQueueApcThread", "patched_NtQueueApcThread"},
      {L"ntdll.dll", "NtSetContextThread", "patched_NtSetContextThread"},
      {L"ntdll.dll", "NtMapViewOfSection", "patched_NtMapViewOfSection"},
      {L"ntdll.dll", "NtDuplicateObject", "patched_NtDuplicateObject"},
  };
  for (const auto& f : functions) {
    const auto* code = Export<const unsigned char*>(f.module, f.name);
    Report(f.label, code != nullptr && code[0] == 0xE9 ? 1 : 0);
  }
}

void TryRoutes(const PROCESS_INFORMATION& child) {
  const HANDLE process = child.hProcess;
  const HANDLE thread = child.hThread;

  // Memory writes: the Win32 call and the native one it ends in.
  {
    void* page = ChildPage(process);
    static const char kText[] = "written by WriteProcessMemory";
    SIZE_T written = 0;
    const BOOL ok = page != nullptr && WriteProcessMemory(process, page, kText, sizeof(kText), &written);
    const DWORD error = GetLastError();
    ReportRoute("write_wpm", ok && ChildHolds(process, page, kText, sizeof(kText)), error);
  }
  {
    void* page = ChildPage(process);
    static const char kText[] = "written by NtWriteVirtualMemory";
    SIZE_T written = 0;
    const LONG status = page != nullptr ? Export<NtWriteVirtualMemoryFn>(L"ntdll.dll", "NtWriteVirtualMemory")(
                                              process, page, kText, sizeof(kText), &written)
                                        : -1;
    ReportRoute("write_nt", status >= 0 && ChildHolds(process, page, kText, sizeof(kText)), ErrorOf(status));
  }

  // Remote threads that set an event of ours.
  const auto setEvent = Export<LPTHREAD_START_ROUTINE>(L"kernel32.dll", "SetEvent");
  {
    const ChildEvent event(process);
    const HANDLE remote = CreateRemoteThread(process, nullptr, 0, setEvent, event.inChild, 0, nullptr);
    const DWORD error = GetLastError();
    ReportRoute("thread_crt", remote != nullptr && event.Set(kEffectMs), error);
    if (remote != nullptr) CloseHandle(remote);
  }
  {
    const ChildEvent event(process);
    HANDLE remote = nullptr;
    const LONG status = Export<NtCreateThreadExFn>(L"ntdll.dll", "NtCreateThreadEx")(
        &remote, THREAD_ALL_ACCESS, nullptr, process, reinterpret_cast<void*>(setEvent), event.inChild, 0, 0, 0, 0,
        nullptr);
    ReportRoute("thread_nt", status >= 0 && event.Set(kEffectMs), ErrorOf(status));
    if (remote != nullptr) CloseHandle(remote);
  }

  // Register changes of the child's first thread (held while they are read and written).
  {
    const DWORD before = SuspendThread(thread);
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    const BOOL got = GetThreadContext(thread, &context);
    const BOOL set = got && SetThreadContext(thread, &context);
    const DWORD error = GetLastError();
    if (before != static_cast<DWORD>(-1)) ResumeThread(thread);
    ReportRoute("context", set != FALSE, error);
  }

  // Sections mapped into the child, the native call and the newer Win32 call that ends in its
  // extended form; the view must show what we wrote into ours.
  {
    static const char kText[] = "mapped from outside";
    const HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
    void* own = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0);
    if (own != nullptr) std::memcpy(own, kText, sizeof(kText));
    void* base = nullptr;
    SIZE_T size = 0;
    const LONG status = Export<NtMapViewOfSectionFn>(L"ntdll.dll", "NtMapViewOfSection")(
        section, process, &base, 0, 0, nullptr, &size, 2 /* ViewUnmap */, 0, PAGE_READWRITE);
    ReportRoute("map_nt", status >= 0 && base != nullptr && ChildHolds(process, base, kText, sizeof(kText)),
                ErrorOf(status));
    if (const auto map3 = Export<MapViewOfFile3Fn>(L"kernelbase.dll", "MapViewOfFile3")) {
      void* view = map3(section, process, nullptr, 0, 0, 0, PAGE_READWRITE, nullptr, 0);
      const DWORD error = GetLastError();
      ReportRoute("map_ex", view != nullptr && ChildHolds(process, view, kText, sizeof(kText)), error);
    }
    if (own != nullptr) UnmapViewOfFile(own);
    CloseHandle(section);
  }

  // A handle taken out of the child: one of ours that we gave it.
  {
    const ChildEvent event(process);
    HANDLE back = nullptr;
    const BOOL ok = event.inChild != nullptr &&
                    DuplicateHandle(process, event.inChild, GetCurrentProcess(), &back, 0, FALSE, DUPLICATE_SAME_ACCESS);
    const DWORD error = GetLastError();
    ReportRoute("dup_out", ok != FALSE && back != nullptr && SetEvent(back) && event.Set(0), error);
    if (back != nullptr) CloseHandle(back);
  }
}

// Queued calls run when the child's first thread starts; their effect is looked at after the start.
struct QueuedCalls {
  bool userQueued = false;
  DWORD userError = 0;
  bool nativeQueued = false;
  DWORD nativeError = 0;
  void* page = nullptr;
  ChildEvent* event = nullptr;
};

void QueueCalls(const PROCESS_INFORMATION& child, QueuedCalls& calls) {
  calls.event = new ChildEvent(child.hProcess);
  calls.userQueued = QueueUserAPC(Export<PAPCFUNC>(L"kernel32.dll", "SetEvent"), child.hThread,
                                  reinterpret_cast<ULONG_PTR>(calls.event->inChild)) != 0;
  calls.userError = GetLastError();
  // The native routine takes three arguments, as VirtualFree does: it frees a page of the child.
  calls.page = ChildPage(child.hProcess);
  const LONG status = Export<NtQueueApcThreadFn>(L"ntdll.dll", "NtQueueApcThread")(
      child.hThread, Export<void*>(L"kernel32.dll", "VirtualFree"), reinterpret_cast<ULONG_PTR>(calls.page), 0,
      MEM_RELEASE);
  calls.nativeQueued = status >= 0;
  calls.nativeError = ErrorOf(status);
}

void ReportQueuedCalls(const PROCESS_INFORMATION& child, const QueuedCalls& calls) {
  ReportRoute("apc_user", calls.userQueued && calls.event->Set(kEffectMs), calls.userError);
  bool freed = false;
  if (calls.nativeQueued) {
    const ULONGLONG deadline = GetTickCount64() + kEffectMs;
    while (!(freed = PageFreed(child.hProcess, calls.page)) && GetTickCount64() < deadline) Sleep(20);
  }
  ReportRoute("apc_nt", freed, calls.nativeError);
}

// Whether the hook library came into the child and set up: its ready signal where this program may
// take it out of the child; in a suite program, out of which no other program may take a handle,
// the library among the child's modules.
bool HookReadyIn(DWORD processId) {
  const dw::ScopedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
  if (!process) return false;
  const ULONGLONG deadline = GetTickCount64() + kLimitMs;
  HMODULE library = nullptr;
  while ((library = dw::test::FindHookLibrary(process.Get())) == nullptr) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(10);
  }
  const dw::ScopedHandle withDuplicate(
      OpenProcess(PROCESS_DUP_HANDLE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
  const dw::ScopedHandle ready = dw::inject::ReadyEventOf(withDuplicate.Get(), library);
  if (!ready) return true;
  const ULONGLONG now = GetTickCount64();
  return WaitForSingleObject(ready.Get(), now < deadline ? static_cast<DWORD>(deadline - now) : 0) == WAIT_OBJECT_0;
}

// The test sets the event once the hook library is active in this process.
bool AwaitGo(const wchar_t* go) {
  const HANDLE goEvent = OpenEventW(SYNCHRONIZE, FALSE, go);
  const bool set = goEvent != nullptr && WaitForSingleObject(goEvent, kLimitMs) == WAIT_OBJECT_0;
  if (goEvent != nullptr) CloseHandle(goEvent);
  return set;
}

int Attack(const std::wstring& program, const std::wstring& finishName) {
  ReportPatches();
  const HANDLE finish = OpenEventW(EVENT_MODIFY_STATE, FALSE, finishName.c_str());
  std::wstring line = L"\"" + program + L"\" hold " + finishName;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child{};
  if (finish == nullptr || !CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                                           CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &child)) {
    Report("started", 0);
    return 2;
  }
  Report("started", 1);
  Report("pid", child.dwProcessId);
  // Whether the child is still held as asked: the count before this suspension.
  const DWORD count = SuspendThread(child.hThread);
  ResumeThread(child.hThread);
  Report("suspended", count == static_cast<DWORD>(-1) ? -1 : static_cast<long long>(count));
  Report("hooked", HookReadyIn(child.dwProcessId) ? 1 : 0);

  QueuedCalls calls;
  QueueCalls(child, calls);
  TryRoutes(child);
  ResumeThread(child.hThread);
  ReportQueuedCalls(child, calls);

  SetEvent(finish);
  DWORD exitCode = STILL_ACTIVE;
  if (WaitForSingleObject(child.hProcess, kLimitMs) == WAIT_OBJECT_0) GetExitCodeProcess(child.hProcess, &exitCode);
  if (exitCode == STILL_ACTIVE) TerminateProcess(child.hProcess, 1);
  Report("exit", exitCode);
  return 0;
}

int Open(DWORD processId) {
  const HANDLE process = OpenProcess(PROCESS_VM_WRITE | PROCESS_VM_OPERATION, FALSE, processId);
  Report("open", process != nullptr ? 1 : 0);
  Report("open_error", process != nullptr ? 0 : GetLastError());
  if (process != nullptr) CloseHandle(process);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring mode = argv[1];
  const wchar_t* file = argv[argc - 1];
  if ((mode != L"attack" || argc != 6) && (mode != L"open" || argc != 5)) return 2;
  report = _wfopen(file, L"w");
  if (report == nullptr) return 2;
  Report("attacker", GetCurrentProcessId());
  int result = 2;
  if (AwaitGo(argv[2])) result = mode == L"attack" ? Attack(argv[3], argv[4]) : Open(std::wcstoul(argv[3], nullptr, 10));
  std::fclose(report);
  return result;
}
