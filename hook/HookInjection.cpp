// Hooks that keep other programs' code out of the suite's own programs.
//
// A program that is not one of the suite's may not write into the memory of a suite program's
// process, start a thread in it, queue a call to one of its threads, change a thread's registers
// or map a section into it, nor take handles out of it. These are the ways one process puts code
// into another; a process that starts a child gets a handle with every right without opening it,
// so the open-process question (event 253) alone does not cover them.
//
// Where the work is done: the native calls in ntdll, so that a call that bypasses kernel32 and
// kernelbase is refused too. Calls a process makes on itself pass at once (the pseudo-handles of
// the process and thread are compared first; another handle costs one query of its process).
//
// The refusal is local, not a question: whether the target's program lies in the product folder is
// known here, the service would deny the question for its own folder anyway, and a guard that
// hosts interception without the service, or no host at all, must not be able to let it through.
// Nothing here asks, so the refusal costs no round trip and holds while nobody answers.
//
// A suite program started suspended by another program goes ahead at once instead (it is resumed
// before the creating call returns): the starter gets its child running, as it would have after
// resuming it, but gets no moment in which the program has not begun. Failing the start instead
// would break programs that start children suspended to put them into a job; every route into the
// child is refused anyway, so nothing is gained by failing it. This is done in the documented
// entry points (CreateProcess and CreateProcessAsUser, both forms), where the caller's own flags
// are seen: underneath them the library starts every child suspended for a moment to pass itself
// on, so below that level a suspended start says nothing about what the program asked for. A
// program that calls the undocumented process creation directly keeps its child suspended, and
// still has no route into it.
//
// The hook library's own work is not the program's: when the library passes itself on to a child
// (ChildInjection, EarlyLoad, RemoteLibrary) it calls these functions from its own code. The
// Win32 functions it calls (CreateRemoteThread, QueueUserAPC, DuplicateHandle, WriteProcessMemory)
// are hooked too, only to mark the calling thread while such a call from the library runs, so that
// the native calls underneath pass. The library's native calls (NtWriteVirtualMemory,
// NtQueueApcThread) come straight from its code and are recognised by their return address.
//
// A suite program's own process installs none of these hooks: it keeps every right it has.
//
// What this cannot do: a program controls its own process, and one that makes the system calls
// itself, or takes the patches out, escapes any hook in its process. The refusal makes the
// documented and the native routes fail; the service's check of the modules in a monitor is the
// second line.
#include <windows.h>

#include "HookTargets.h"
#include "OwnWork.h"
#include "SuiteProcesses.h"
#include "UnloadAgent.h"

namespace dw::hook {
namespace {

constexpr LONG kAccessDenied = static_cast<LONG>(0xC0000022);
constexpr ULONG kThreadWow64Context = 29;  // NtSetInformationThread: a WOW64 thread's registers

// Set once the hooks are planned: a suite program, or a system without the thread mark, has none.
bool active = false;

// The process's own pseudo-handle passes without a look at anything else.
bool RefusedForProcess(HANDLE process, const void* returnAddress) {
  if (process == GetCurrentProcess()) return false;
  if (!active || IsOwnWork(returnAddress)) return false;
  return RefusesIntrusion(false, false, KindOfProcess(process));
}

bool RefusedForThread(HANDLE thread, const void* returnAddress) {
  if (thread == GetCurrentThread()) return false;
  if (!active || IsOwnWork(returnAddress)) return false;
  return RefusesIntrusion(false, false, KindOfThread(thread));
}

#define DW_CALLER __builtin_return_address(0)

// --- the native calls: where the work is done ---

using NtWriteVirtualMemoryFn = LONG(NTAPI*)(HANDLE, void*, const void*, SIZE_T, SIZE_T*);
using NtCreateThreadExFn = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, void*, HANDLE, void*, void*, ULONG, SIZE_T, SIZE_T,
                                        SIZE_T, void*);
using NtCreateThreadFn = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, void*, HANDLE, void*, void*, void*, BOOLEAN);
using NtQueueApcThreadFn = LONG(NTAPI*)(HANDLE, void*, ULONG_PTR, ULONG_PTR, ULONG_PTR);
using NtQueueApcThreadExFn = LONG(NTAPI*)(HANDLE, HANDLE, void*, ULONG_PTR, ULONG_PTR, ULONG_PTR);
using NtSetContextThreadFn = LONG(NTAPI*)(HANDLE, const CONTEXT*);
using NtSetInformationThreadFn = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG);
using NtMapViewOfSectionFn = LONG(NTAPI*)(HANDLE, HANDLE, void**, ULONG_PTR, SIZE_T, LARGE_INTEGER*, SIZE_T*, ULONG,
                                          ULONG, ULONG);
using NtMapViewOfSectionExFn = LONG(NTAPI*)(HANDLE, HANDLE, void**, LARGE_INTEGER*, SIZE_T*, ULONG, ULONG, void*,
                                            ULONG);

NtWriteVirtualMemoryFn TrueNtWriteVirtualMemory = nullptr;
NtCreateThreadExFn TrueNtCreateThreadEx = nullptr;
NtCreateThreadFn TrueNtCreateThread = nullptr;
NtQueueApcThreadFn TrueNtQueueApcThread = nullptr;
NtQueueApcThreadExFn TrueNtQueueApcThreadEx = nullptr;
NtSetContextThreadFn TrueNtSetContextThread = nullptr;
NtSetInformationThreadFn TrueNtSetInformationThread = nullptr;
NtMapViewOfSectionFn TrueNtMapViewOfSection = nullptr;
NtMapViewOfSectionExFn TrueNtMapViewOfSectionEx = nullptr;

LONG NTAPI DetourNtWriteVirtualMemory(HANDLE process, void* address, const void* buffer, SIZE_T size,
                                      SIZE_T* written) {
  const InFlightCall inFlight;
  if (RefusedForProcess(process, DW_CALLER)) return kAccessDenied;
  return TrueNtWriteVirtualMemory(process, address, buffer, size, written);
}

LONG NTAPI DetourNtCreateThreadEx(HANDLE* thread, ACCESS_MASK access, void* attributes, HANDLE process, void* start,
                                  void* argument, ULONG flags, SIZE_T zeroBits, SIZE_T stackSize,
                                  SIZE_T maximumStackSize, void* attributeList) {
  const InFlightCall inFlight;
  if (RefusedForProcess(process, DW_CALLER)) return kAccessDenied;
  return TrueNtCreateThreadEx(thread, access, attributes, process, start, argument, flags, zeroBits, stackSize,
                              maximumStackSize, attributeList);
}

LONG NTAPI DetourNtCreateThread(HANDLE* thread, ACCESS_MASK access, void* attributes, HANDLE process, void* clientId,
                                void* context, void* initialTeb, BOOLEAN suspended) {
  const InFlightCall inFlight;
  if (RefusedForProcess(process, DW_CALLER)) return kAccessDenied;
  return TrueNtCreateThread(thread, access, attributes, process, clientId, context, initialTeb, suspended);
}

LONG NTAPI DetourNtQueueApcThread(HANDLE thread, void* routine, ULONG_PTR first, ULONG_PTR second, ULONG_PTR third) {
  const InFlightCall inFlight;
  if (RefusedForThread(thread, DW_CALLER)) return kAccessDenied;
  return TrueNtQueueApcThread(thread, routine, first, second, third);
}

LONG NTAPI DetourNtQueueApcThreadEx(HANDLE thread, HANDLE reserve, void* routine, ULONG_PTR first, ULONG_PTR second,
                                    ULONG_PTR third) {
  const InFlightCall inFlight;
  if (RefusedForThread(thread, DW_CALLER)) return kAccessDenied;
  return TrueNtQueueApcThreadEx(thread, reserve, routine, first, second, third);
}

LONG NTAPI DetourNtSetContextThread(HANDLE thread, const CONTEXT* context) {
  const InFlightCall inFlight;
  if (RefusedForThread(thread, DW_CALLER)) return kAccessDenied;
  return TrueNtSetContextThread(thread, context);
}

// Called for many other things (names, priorities): only the registers of a WOW64 thread are looked at.
LONG NTAPI DetourNtSetInformationThread(HANDLE thread, ULONG kind, void* information, ULONG length) {
  const InFlightCall inFlight;
  if (kind == kThreadWow64Context && RefusedForThread(thread, DW_CALLER)) return kAccessDenied;
  return TrueNtSetInformationThread(thread, kind, information, length);
}

LONG NTAPI DetourNtMapViewOfSection(HANDLE section, HANDLE process, void** base, ULONG_PTR zeroBits, SIZE_T commit,
                                    LARGE_INTEGER* offset, SIZE_T* viewSize, ULONG inherit, ULONG allocation,
                                    ULONG protection) {
  const InFlightCall inFlight;
  if (RefusedForProcess(process, DW_CALLER)) return kAccessDenied;
  return TrueNtMapViewOfSection(section, process, base, zeroBits, commit, offset, viewSize, inherit, allocation,
                                protection);
}

LONG NTAPI DetourNtMapViewOfSectionEx(HANDLE section, HANDLE process, void** base, LARGE_INTEGER* offset,
                                      SIZE_T* viewSize, ULONG allocation, ULONG protection, void* parameters,
                                      ULONG parameterCount) {
  const InFlightCall inFlight;
  if (RefusedForProcess(process, DW_CALLER)) return kAccessDenied;
  return TrueNtMapViewOfSectionEx(section, process, base, offset, viewSize, allocation, protection, parameters,
                                  parameterCount);
}

// Taking a handle out of a suite program (its pipe to the service, say) would let another program
// speak as it: NtDuplicateObject asks IntrusionRefused about its source process. Its one detour lies
// with the file hooks (HookFiles.cpp), which follow the handles it closes and makes.

// --- the Win32 calls the library makes itself: marked as its own work ---

using CreateRemoteThreadFn = HANDLE(WINAPI*)(HANDLE, SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE, void*,
                                             DWORD, DWORD*);
using QueueUserApcFn = DWORD(WINAPI*)(PAPCFUNC, HANDLE, ULONG_PTR);
using DuplicateHandleFn = BOOL(WINAPI*)(HANDLE, HANDLE, HANDLE, HANDLE*, DWORD, BOOL, DWORD);

CreateRemoteThreadFn TrueCreateRemoteThread = nullptr;
QueueUserApcFn TrueQueueUserApc = nullptr;
DuplicateHandleFn TrueDuplicateHandle = nullptr;

HANDLE WINAPI DetourCreateRemoteThread(HANDLE process, SECURITY_ATTRIBUTES* attributes, SIZE_T stackSize,
                                       LPTHREAD_START_ROUTINE start, void* argument, DWORD flags, DWORD* threadId) {
  const InFlightCall inFlight;
  const OwnWorkScope own(DW_CALLER);
  return TrueCreateRemoteThread(process, attributes, stackSize, start, argument, flags, threadId);
}

DWORD WINAPI DetourQueueUserApc(PAPCFUNC routine, HANDLE thread, ULONG_PTR argument) {
  const InFlightCall inFlight;
  const OwnWorkScope own(DW_CALLER);
  return TrueQueueUserApc(routine, thread, argument);
}

BOOL WINAPI DetourDuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                                  DWORD access, BOOL inherit, DWORD options) {
  const InFlightCall inFlight;
  const OwnWorkScope own(DW_CALLER);
  return TrueDuplicateHandle(sourceProcess, source, targetProcess, target, access, inherit, options);
}

// --- starting a suite program suspended ---

using CreateProcessWFn = BOOL(WINAPI*)(const wchar_t*, wchar_t*, SECURITY_ATTRIBUTES*, SECURITY_ATTRIBUTES*, BOOL,
                                       DWORD, void*, const wchar_t*, STARTUPINFOW*, PROCESS_INFORMATION*);
using CreateProcessAFn = BOOL(WINAPI*)(const char*, char*, SECURITY_ATTRIBUTES*, SECURITY_ATTRIBUTES*, BOOL, DWORD,
                                       void*, const char*, STARTUPINFOA*, PROCESS_INFORMATION*);
using CreateProcessAsUserWFn = BOOL(WINAPI*)(HANDLE, const wchar_t*, wchar_t*, SECURITY_ATTRIBUTES*,
                                             SECURITY_ATTRIBUTES*, BOOL, DWORD, void*, const wchar_t*, STARTUPINFOW*,
                                             PROCESS_INFORMATION*);
using CreateProcessAsUserAFn = BOOL(WINAPI*)(HANDLE, const char*, char*, SECURITY_ATTRIBUTES*, SECURITY_ATTRIBUTES*,
                                             BOOL, DWORD, void*, const char*, STARTUPINFOA*, PROCESS_INFORMATION*);

CreateProcessWFn TrueCreateProcessW = nullptr;
CreateProcessAFn TrueCreateProcessA = nullptr;
CreateProcessAsUserWFn TrueCreateProcessAsUserW = nullptr;
CreateProcessAsUserAFn TrueCreateProcessAsUserA = nullptr;

// A suite program that its starter wanted suspended runs at once.
BOOL LetSuiteProgramGoAhead(BOOL created, DWORD flags, const PROCESS_INFORMATION* information) {
  if (!created || (flags & CREATE_SUSPENDED) == 0 || information == nullptr) return created;
  const DWORD error = GetLastError();
  if (KindOfProcess(information->hProcess) != TargetKind::Other) ResumeThread(information->hThread);
  SetLastError(error);
  return created;
}

BOOL WINAPI DetourCreateProcessW(const wchar_t* application, wchar_t* commandLine, SECURITY_ATTRIBUTES* processAttributes,
                                 SECURITY_ATTRIBUTES* threadAttributes, BOOL inherit, DWORD flags, void* environment,
                                 const wchar_t* directory, STARTUPINFOW* startup, PROCESS_INFORMATION* information) {
  const InFlightCall inFlight;
  return LetSuiteProgramGoAhead(TrueCreateProcessW(application, commandLine, processAttributes, threadAttributes,
                                                   inherit, flags, environment, directory, startup, information),
                                flags, information);
}

BOOL WINAPI DetourCreateProcessA(const char* application, char* commandLine, SECURITY_ATTRIBUTES* processAttributes,
                                 SECURITY_ATTRIBUTES* threadAttributes, BOOL inherit, DWORD flags, void* environment,
                                 const char* directory, STARTUPINFOA* startup, PROCESS_INFORMATION* information) {
  const InFlightCall inFlight;
  return LetSuiteProgramGoAhead(TrueCreateProcessA(application, commandLine, processAttributes, threadAttributes,
                                                   inherit, flags, environment, directory, startup, information),
                                flags, information);
}

BOOL WINAPI DetourCreateProcessAsUserW(HANDLE token, const wchar_t* application, wchar_t* commandLine,
                                       SECURITY_ATTRIBUTES* processAttributes, SECURITY_ATTRIBUTES* threadAttributes,
                                       BOOL inherit, DWORD flags, void* environment, const wchar_t* directory,
                                       STARTUPINFOW* startup, PROCESS_INFORMATION* information) {
  const InFlightCall inFlight;
  return LetSuiteProgramGoAhead(TrueCreateProcessAsUserW(token, application, commandLine, processAttributes,
                                                         threadAttributes, inherit, flags, environment, directory,
                                                         startup, information),
                                flags, information);
}

BOOL WINAPI DetourCreateProcessAsUserA(HANDLE token, const char* application, char* commandLine,
                                       SECURITY_ATTRIBUTES* processAttributes, SECURITY_ATTRIBUTES* threadAttributes,
                                       BOOL inherit, DWORD flags, void* environment, const char* directory,
                                       STARTUPINFOA* startup, PROCESS_INFORMATION* information) {
  const InFlightCall inFlight;
  return LetSuiteProgramGoAhead(TrueCreateProcessAsUserA(token, application, commandLine, processAttributes,
                                                         threadAttributes, inherit, flags, environment, directory,
                                                         startup, information),
                                flags, information);
}

#undef DW_CALLER

}  // namespace

void AddInjectionHooks(HookPlan& plan, bool windows9x) noexcept {
  // The 9x family has none of the native calls, and no process there is protected from another.
  if (windows9x) return;
  InitSuiteProcesses();
  if (ThisProcessIsSuite()) return;  // the suite's programs keep every right they have
  // Without the mark, the library's own passing on to a suite program could not be told from an attack.
  if (!InitOwnWork()) return;
  active = true;

  AddHook(plan, L"ntdll.dll", "NtWriteVirtualMemory", &DetourNtWriteVirtualMemory, TrueNtWriteVirtualMemory);
  AddHook(plan, L"ntdll.dll", "NtCreateThreadEx", &DetourNtCreateThreadEx, TrueNtCreateThreadEx);  // Vista and later
  AddHook(plan, L"ntdll.dll", "NtCreateThread", &DetourNtCreateThread, TrueNtCreateThread);
  AddHook(plan, L"ntdll.dll", "NtQueueApcThread", &DetourNtQueueApcThread, TrueNtQueueApcThread);
  AddHook(plan, L"ntdll.dll", "NtQueueApcThreadEx", &DetourNtQueueApcThreadEx, TrueNtQueueApcThreadEx);  // 7 and later
  AddHook(plan, L"ntdll.dll", "NtSetContextThread", &DetourNtSetContextThread, TrueNtSetContextThread);
  AddHook(plan, L"ntdll.dll", "NtSetInformationThread", &DetourNtSetInformationThread, TrueNtSetInformationThread);
  AddHook(plan, L"ntdll.dll", "NtMapViewOfSection", &DetourNtMapViewOfSection, TrueNtMapViewOfSection);
  AddHook(plan, L"ntdll.dll", "NtMapViewOfSectionEx", &DetourNtMapViewOfSectionEx, TrueNtMapViewOfSectionEx);  // 10 and later

  // The plan follows kernel32's forwarders to kernelbase where there is one.
  AddHook(plan, L"kernel32.dll", "CreateRemoteThread", &DetourCreateRemoteThread, TrueCreateRemoteThread);
  AddHook(plan, L"kernel32.dll", "QueueUserAPC", &DetourQueueUserApc, TrueQueueUserApc);
  AddHook(plan, L"kernel32.dll", "DuplicateHandle", &DetourDuplicateHandle, TrueDuplicateHandle);

  AddHook(plan, L"kernel32.dll", "CreateProcessW", &DetourCreateProcessW, TrueCreateProcessW);
  AddHook(plan, L"kernel32.dll", "CreateProcessA", &DetourCreateProcessA, TrueCreateProcessA);
  // kernel32 has them from Vista on, advapi32 before; where both exist they lead to one function.
  AddHook(plan, L"kernel32.dll", "CreateProcessAsUserW", &DetourCreateProcessAsUserW, TrueCreateProcessAsUserW);
  AddHook(plan, L"kernel32.dll", "CreateProcessAsUserA", &DetourCreateProcessAsUserA, TrueCreateProcessAsUserA);
  AddHook(plan, L"advapi32.dll", "CreateProcessAsUserW", &DetourCreateProcessAsUserW, TrueCreateProcessAsUserW);
  AddHook(plan, L"advapi32.dll", "CreateProcessAsUserA", &DetourCreateProcessAsUserA, TrueCreateProcessAsUserA);
}

bool IntrusionRefused(HANDLE process, const void* returnAddress) noexcept {
  return RefusedForProcess(process, returnAddress);
}

}  // namespace dw::hook
