// Taking the hook library out of a process on the core's request: a thread that waits on the
// process's unhook event, removes the hooks and unloads the library once no hooked call runs in it.
//
// Why the library unloads itself instead of being freed from outside: a thread of the process may
// be inside a detour (waiting for an answer, or in the original function), and unmapping the
// library under it would crash the process. Only the library knows how many calls are in flight.
// When calls stay in flight, the library stays loaded with its hooks removed, which is harmless.
//
// Error contract: nothing throws; StartUnloadAgent returns false when the agent cannot run (the
// library then simply stays until the process ends). Win32 only: this code runs in every process.
#pragma once

#include <windows.h>

#include "Handle.h"

namespace dw::hook {

// Counts a hooked call as in flight while it lives: every detour starts with one, so that the
// library is not unloaded under it. One interlocked add and one subtract; keeps the last error.
class InFlightCall {
 public:
  InFlightCall() noexcept;
  ~InFlightCall();
  InFlightCall(const InFlightCall&) = delete;
  InFlightCall& operator=(const InFlightCall&) = delete;
};

// Calls counted by InFlightCall at this moment.
LONG CallsInFlight() noexcept;

using RemoveHooksFn = void (*)();
using InFlightCallsFn = LONG (*)();

// Call from DLL_PROCESS_ATTACH: the injector closes its handle of the unhook event as soon as the
// library is loaded, so the event must be opened before that. `removeHooks` takes every hook out
// (it runs on the agent's thread); `inFlightCalls` may add a count of the library's own (null: only
// the InFlightCall count is looked at). When the event is signalled the agent removes the hooks,
// waits up to kUnloadWaitMs for the in-flight count to stay at 0 and then unloads the library with
// FreeLibraryAndExitThread.
bool StartUnloadAgent(HMODULE self, RemoveHooksFn removeHooks, InFlightCallsFn inFlightCalls) noexcept;

// The same agent without a thread of its own, for a library that already starts a thread at load
// (under Wine every thread costs a process start about half a millisecond): PrepareUnloadAgent
// opens the event from DLL_PROCESS_ATTACH, AdoptAgentThread names the library's thread, and that
// thread calls RunUnloadAgent when its other work is done. RunUnloadAgent returns only when the
// event cannot be waited on or calls stayed in flight; otherwise the thread ends in
// FreeLibraryAndExitThread.
bool PrepareUnloadAgent(HMODULE self, RemoveHooksFn removeHooks, InFlightCallsFn inFlightCalls) noexcept;
void AdoptAgentThread(ScopedHandle thread, DWORD threadId) noexcept;
void RunUnloadAgent() noexcept;

// Call from DLL_PROCESS_DETACH when the library is unloaded by someone else (reserved == null): the
// agent's thread must not wake up in code that is gone. Nothing happens on the agent's own thread.
void StopUnloadAgent() noexcept;

// The unhook event of this process as the agent holds it (null when the agent does not run); its
// security descriptor is the one that the events of child processes are made with.
HANDLE UnhookEvent() noexcept;

inline constexpr DWORD kUnloadWaitMs = 2000;

}  // namespace dw::hook
