// Passing the hook library on to every process a hooked process starts: the child is created
// suspended, receives the library, and runs only once the library's hooks are in place.
//
// The hook sits on CreateProcessInternalW (kernelbase, or kernel32 where there is no kernelbase),
// where every W and A process-creation call of the process ends up. Win32 only, no exceptions;
// the caller's last error is preserved.
#pragma once

#include <windows.h>

namespace dw::hook {

// How long a child waits for its library to report its hooks active
// before it runs anyway (held by the parent, or holding itself after loading the library). The library asks the core about
// the new program first, and the core's host may be asking a person.
inline constexpr DWORD kChildReadyWaitMs = 60000;

// Hooks process creation so that children receive `self` (the library's own file). True when the
// hook is installed. Call once the library is set up, outside the loader lock.
bool InstallChildInjection(HMODULE self) noexcept;

// The same hook for a caller that places it with the library's other hooks, so that one pass over
// the process's threads installs them all (each pass costs a process start a few server round
// trips under Wine): the export to patch (in kernel32, which leads to kernelbase's function where
// there is a kernelbase), the detour and the slot of the original. False when the library's path
// cannot be read. InstallChildInjection afterwards places the hook only where the caller could not.
inline constexpr wchar_t kProcessCreationModule[] = L"kernel32.dll";
inline constexpr char kProcessCreationExport[] = "CreateProcessInternalW";
bool ChildInjectionHook(HMODULE self, void*& detour, void**& original) noexcept;

// Takes the hook out again (the unload agent's hook removal calls this).
void RemoveChildInjection() noexcept;

}  // namespace dw::hook
