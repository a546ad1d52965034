// Hooks on other processes: writing into their memory, and opening them to terminate or write.
#include <windows.h>

#include "Asking.h"
#include "HookTargets.h"
#include "OwnWork.h"
#include "PsAPIVista.h"
#include "UnloadAgent.h"

namespace dw::hook {
namespace {

constexpr LONG kAccessDenied = static_cast<LONG>(0xC0000022);
// Rights that let the opener end the process or change its memory; other rights pass unchecked.
constexpr ACCESS_MASK kCheckedAccess = PROCESS_TERMINATE | PROCESS_VM_WRITE;

struct ClientId {
  HANDLE process;
  HANDLE thread;
};

using WriteProcessMemoryFn = BOOL(WINAPI*)(HANDLE, void*, const void*, SIZE_T, SIZE_T*);
using OpenProcessFn = HANDLE(WINAPI*)(DWORD, BOOL, DWORD);
using NtOpenProcessFn = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, void*, const ClientId*);
using GetProcessIdFn = DWORD(WINAPI*)(HANDLE);
using NtQueryInformationProcessFn = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);

WriteProcessMemoryFn TrueWriteProcessMemory = nullptr;
OpenProcessFn TrueOpenProcess = nullptr;
NtOpenProcessFn TrueNtOpenProcess = nullptr;
GetProcessIdFn getProcessId = nullptr;                   // Vista and later
NtQueryInformationProcessFn queryProcessInformation = nullptr;  // the fallback before Vista

// The id of the process behind a handle; 0 when it cannot be read.
DWORD ProcessIdOf(HANDLE process) {
  if (process == GetCurrentProcess()) return GetCurrentProcessId();
  const DWORD error = GetLastError();
  DWORD id = 0;
  if (getProcessId != nullptr) {
    id = getProcessId(process);
  } else if (queryProcessInformation != nullptr) {
    struct {
      LONG exitStatus;
      void* peb;
      ULONG_PTR affinity;
      LONG basePriority;
      ULONG_PTR uniqueProcessId;
      ULONG_PTR parentProcessId;
    } basic = {};
    if (queryProcessInformation(process, 0 /* ProcessBasicInformation */, &basic, sizeof(basic), nullptr) >= 0) {
      id = static_cast<DWORD>(basic.uniqueProcessId);
    }
  }
  SetLastError(error);
  return id;
}

// The text-services loader must stay reachable for the input methods of every program.
// Looked up at run time: the library does not import user32, and a process without it has no
// windows to look for (it is never loaded for this test).
bool IsTextServicesLoader(DWORD processId) {
  const DWORD error = GetLastError();  // the look-ups fail in windowless processes
  DWORD owner = 0;
  if (const HMODULE user = GetModuleHandleW(L"user32.dll")) {
    const auto findWindow = BindProc<decltype(&FindWindowW)>(user, "FindWindowW");
    const auto windowProcess = BindProc<decltype(&GetWindowThreadProcessId)>(user, "GetWindowThreadProcessId");
    if (findWindow != nullptr && windowProcess != nullptr) {
      if (const HWND loader = findWindow(L"CicLoaderWndClass", nullptr)) windowProcess(loader, &owner);
    }
  }
  SetLastError(error);
  return owner != 0 && owner == processId;
}

// The open-process check shared by OpenProcess and NtOpenProcess.
bool OpenAllowed(ACCESS_MASK access, DWORD target, const void* caller) {
  if ((access & kCheckedAccess) == 0) return true;
  if (target == GetCurrentProcessId()) return true;
  if (IsInsideHookLibrary(caller)) return true;
  if (IsTextServicesLoader(target)) return true;
  return AskOpenProcess(target);
}

BOOL WINAPI DetourWriteProcessMemory(HANDLE process, void* address, const void* buffer, SIZE_T size,
                                     SIZE_T* written) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  const void* caller = __builtin_return_address(0);
  const OwnWorkScope own(caller);  // a write of the library's own reaches the native call unrefused
  // A suite program is refused before anything is asked: no answer could allow it.
  if (process != nullptr && IntrusionRefused(process, caller)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (process != nullptr && ProcessIdOf(process) != GetCurrentProcessId() && !AskEvent(ID_INJECT)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TrueWriteProcessMemory(process, address, buffer, size, written);
}

HANDLE WINAPI DetourOpenProcess(DWORD access, BOOL inherit, DWORD processId) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (!OpenAllowed(access, processId, __builtin_return_address(0))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return TrueOpenProcess(access, inherit, processId);
}

LONG NTAPI DetourNtOpenProcess(HANDLE* process, ACCESS_MASK access, void* attributes, const ClientId* client) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  // Without a client id the call opens by name, not by process: nothing to check.
  if (client != nullptr && !IsBadReadPtr(client, sizeof(ClientId))) {
    const auto target = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(client->process));
    if (!OpenAllowed(access, target, __builtin_return_address(0))) return kAccessDenied;
  }
  return TrueNtOpenProcess(process, access, attributes, client);
}

template <typename Function>
Function Export(const wchar_t* module, const char* name) {
  return BindProc<Function>(GetModuleHandleW(module), name);
}

}  // namespace

void AddProcessHooks(HookPlan& plan, bool windows9x) noexcept {
  getProcessId = Export<GetProcessIdFn>(L"kernel32.dll", "GetProcessId");
  queryProcessInformation = Export<NtQueryInformationProcessFn>(L"ntdll.dll", "NtQueryInformationProcess");
  // kernel32's WriteProcessMemory is a forwarder on newer systems; the plan follows it.
  AddHook(plan, L"kernel32.dll", "WriteProcessMemory", &DetourWriteProcessMemory, TrueWriteProcessMemory);
  if (windows9x) {
    AddHook(plan, L"kernel32.dll", "OpenProcess", &DetourOpenProcess, TrueOpenProcess);
  } else {
    // OpenProcess ends in NtOpenProcess: hooking the native call alone catches both without asking twice.
    AddHook(plan, L"ntdll.dll", "NtOpenProcess", &DetourNtOpenProcess, TrueNtOpenProcess);
  }
  AddInjectionHooks(plan, windows9x);
}

}  // namespace dw::hook
