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
// The unhook event has no name: a process that could make a name first would otherwise decide
// whether the library may load (an existing event was refused) or when it leaves.
#pragma once

#include <windows.h>

#include "Handle.h"
#include "RemoteLibrary.h"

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

// Call from DLL_PROCESS_ATTACH: it makes the event through which the injector tells the library
// that its data (inject::InjectorData, the unhook event among it) is written. `removeHooks` takes every hook out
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

// Reports the library's hooks active: sets its ready event (an unnamed one, whose handle the
// injectors find in inject::InjectorData) and, from then on, each event an injector handed over to
// be set once ready (the agent takes those with the data).
void SignalReady() noexcept;

// Call from DLL_PROCESS_DETACH when the library is unloaded by someone else (reserved == null): the
// agent's thread must not wake up in code that is gone. Nothing happens on the agent's own thread.
void StopUnloadAgent() noexcept;

// The unhook event of this process as the injector placed it (null when none did); children
// started by this process are handed the same event, so that one signal takes the library out of
// every process of one start of interception.
HANDLE UnhookEvent() noexcept;

// The data the injector wrote, waiting up to `timeoutMs` for it the first time (later calls answer
// at once); null when none came: the library was loaded by something else than the suite's
// injection, and then asks no queue and cannot be asked out.
const inject::InjectorData* AwaitInjectorData(DWORD timeoutMs) noexcept;

// Called on the agent's thread whenever an injector hands over newer data than the library had
// (a new start of interception after its host went away without stopping): the library asks the
// new queue from then on. The unhook event is swapped by the agent itself.
using InjectorDataFn = void (*)(const inject::InjectorData& data);
void SetInjectorDataHandler(InjectorDataFn handler) noexcept;

// How long a library waits for its injector: the injector writes as soon as its load returns.
inline constexpr DWORD kInjectorDataWaitMs = inject::kInjectTimeoutMs;

inline constexpr DWORD kUnloadWaitMs = 2000;

}  // namespace dw::hook
