// The hook library's unload agent; see UnloadAgent.h.
#include "UnloadAgent.h"

#include <utility>

#include "Handle.h"
#include "RemoteLibrary.h"

namespace dw::hook {
namespace {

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

ScopedHandle OpenUnhookEvent();

void WaitAndUnload() {
  if (!unhookEvent) unhookEvent = OpenUnhookEvent();
  if (!unhookEvent || WaitForSingleObject(unhookEvent.Get(), INFINITE) != WAIT_OBJECT_0) return;
  if (removeHooksFn != nullptr) removeHooksFn();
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

// The data the injector writes once the library is loaded (RemoteLibrary.h): in a section of its
// own, so that the injector can find it from the library's headers. Never named to anyone else.
__attribute__((section(".vtinj"), used)) volatile inject::InjectorData injectorData = {
    inject::kInjectorDataMagic, 0, 0, 0, 0, 0, {}};
ScopedHandle dataArrived;  // set by the injector once it has written
volatile LONG dataState = 0;  // 0 not yet looked at, 1 received, 2 none came

// Called once from DLL_PROCESS_ATTACH: the event the injector sets, named to it in the section.
void PrepareInjectorData() {
  if (dataArrived) return;
  dataArrived.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  injectorData.arrived = reinterpret_cast<uintptr_t>(dataArrived.Get());
}

}  // namespace

const inject::InjectorData* AwaitInjectorData(DWORD timeoutMs) noexcept {
  const LONG state = InterlockedCompareExchange(&dataState, 0, 0);
  if (state == 0 && dataArrived) {
    const bool arrived = WaitForSingleObject(dataArrived.Get(), timeoutMs) == WAIT_OBJECT_0;
    InterlockedCompareExchange(&dataState, arrived && injectorData.written == 1 ? 1 : 2, 0);
  }
  if (InterlockedCompareExchange(&dataState, 0, 0) != 1) return nullptr;
  return const_cast<const inject::InjectorData*>(&injectorData);
}

namespace {

// The unhook event as the injector placed it; empty when no injector handed one over.
ScopedHandle OpenUnhookEvent() {
  const inject::InjectorData* data = AwaitInjectorData(kInjectorDataWaitMs);
  if (data == nullptr || data->unhook == 0) return {};
  return ScopedHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(data->unhook)));
}

}  // namespace

InFlightCall::InFlightCall() noexcept { InterlockedIncrement(&inFlight); }
InFlightCall::~InFlightCall() { InterlockedDecrement(&inFlight); }

LONG CallsInFlight() noexcept { return InterlockedCompareExchange(&inFlight, 0, 0); }

bool PrepareUnloadAgent(HMODULE self, RemoveHooksFn removeHooks, InFlightCallsFn inFlightCalls) noexcept {
  if (library != nullptr) return true;
  library = self;
  removeHooksFn = removeHooks;
  libraryInFlightFn = inFlightCalls;
  PrepareInjectorData();
  return static_cast<bool>(dataArrived);
}

void AdoptAgentThread(ScopedHandle thread, DWORD threadId) noexcept {
  agentThread = std::move(thread);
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

HANDLE UnhookEvent() noexcept {
  if (!unhookEvent && AwaitInjectorData(0) != nullptr) return reinterpret_cast<HANDLE>(injectorData.unhook);
  return unhookEvent.Get();
}

}  // namespace dw::hook
