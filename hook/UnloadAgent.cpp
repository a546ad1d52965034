// The hook library's unload agent; see UnloadAgent.h.
#include "UnloadAgent.h"

#include <sddl.h>

#include <utility>

#include "Handle.h"
#include "RemoteLibrary.h"

namespace dw::hook {
namespace {

constexpr size_t kNameCapacity = 64;
constexpr DWORD kPollMs = 20;
// A thread that has just jumped into a detour has not counted itself yet; a count that stays 0
// over this pause has no such thread left (the hooks are gone, so none can follow).
constexpr DWORD kSettleMs = 50;

volatile LONG inFlight = 0;
HMODULE library = nullptr;
RemoveHooksFn removeHooksFn = nullptr;
InFlightCallsFn libraryInFlightFn = nullptr;
ScopedHandle unhookEvent;  // the agent's thread waits on it
ScopedHandle agentThread;
DWORD agentThreadId = 0;

LONG InFlightNow() {
  LONG count = InterlockedCompareExchange(&inFlight, 0, 0);
  if (libraryInFlightFn != nullptr) count += libraryInFlightFn();
  return count;
}

bool QuietFor(DWORD settleMs) {
  if (InFlightNow() != 0) return false;
  Sleep(settleMs);
  return InFlightNow() == 0;
}

void WaitAndUnload() {
  if (!unhookEvent || WaitForSingleObject(unhookEvent.Get(), INFINITE) != WAIT_OBJECT_0) return;
  if (removeHooksFn != nullptr) removeHooksFn();
  // Closed now, so that the event is gone with the library: a later start of interception makes
  // it anew, and refuses an event that already exists.
  unhookEvent.Reset();
  for (DWORD waited = 0; waited < kUnloadWaitMs; waited += kPollMs) {
    if (QuietFor(kSettleMs)) {
      agentThread.Reset();
      FreeLibraryAndExitThread(library, 0);
    }
    Sleep(kPollMs);
  }
  // Calls still run through the library: it stays, with its hooks out, until the process ends.
}

DWORD WINAPI Agent(void*) {
  WaitAndUnload();
  return 0;
}

// The event of a process the core did not inject into (the library was loaded some other way):
// only the system, administrators and this process's own user may set it.
ScopedHandle CreateOwnUnhookEvent() {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;OW)",
                                                            SDDL_REVISION_1, &descriptor, nullptr)) {
    // Before Vista there is no owner-rights SID; the creator-owner default then applies.
    descriptor = nullptr;
  }
  const ScopedLocalMemory owner(descriptor);
  return inject::CreateUnhookEvent(GetCurrentProcessId(), descriptor);
}

ScopedHandle OpenUnhookEvent() {
  for (const bool global : {true, false}) {
    wchar_t name[kNameCapacity];
    if (!inject::UnhookEventName(GetCurrentProcessId(), global, name, kNameCapacity)) break;
    // Waiting and reading the descriptor is all the injector's descriptor grants everyone.
    ScopedHandle event(OpenEventW(SYNCHRONIZE | READ_CONTROL, FALSE, name));
    if (event) return event;
  }
  return CreateOwnUnhookEvent();
}

}  // namespace

InFlightCall::InFlightCall() noexcept { InterlockedIncrement(&inFlight); }
InFlightCall::~InFlightCall() { InterlockedDecrement(&inFlight); }

LONG CallsInFlight() noexcept { return InterlockedCompareExchange(&inFlight, 0, 0); }

bool PrepareUnloadAgent(HMODULE self, RemoveHooksFn removeHooks, InFlightCallsFn inFlightCalls) noexcept {
  if (unhookEvent) return true;
  library = self;
  removeHooksFn = removeHooks;
  libraryInFlightFn = inFlightCalls;
  unhookEvent = OpenUnhookEvent();
  return static_cast<bool>(unhookEvent);
}

void AdoptAgentThread(HANDLE thread, DWORD threadId) noexcept {
  HANDLE own = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) return;
  agentThread.Reset(own);
  agentThreadId = threadId;
}

void RunUnloadAgent() noexcept { WaitAndUnload(); }

bool StartUnloadAgent(HMODULE self, RemoveHooksFn removeHooks, InFlightCallsFn inFlightCalls) noexcept {
  if (agentThread) return true;
  if (!PrepareUnloadAgent(self, removeHooks, inFlightCalls)) return false;
  // Under the loader lock this thread only gets created; it starts once the load is finished.
  agentThread.Reset(CreateThread(nullptr, 0, &Agent, nullptr, 0, &agentThreadId));
  return static_cast<bool>(agentThread);
}

void StopUnloadAgent() noexcept {
  if (!agentThread || GetCurrentThreadId() == agentThreadId) return;
  // The thread waits on the event (or is still setting the library up) and holds no lock of
  // ours; waiting for it here, under the loader lock, could deadlock, so it is ended where it stands.
  TerminateThread(agentThread.Get(), 0);
  agentThread.Reset();
}

HANDLE UnhookEvent() noexcept { return unhookEvent.Get(); }

}  // namespace dw::hook
