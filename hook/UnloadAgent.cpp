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

// The data the injector writes once the library is loaded (RemoteLibrary.h): in a section of its
// own, so that the injector can find it from the library's headers. Never named to anyone else.
__attribute__((section(".vtinj"), used)) volatile inject::InjectorData injectorData = {
    inject::kInjectorDataMagic, 0, 0, 0, 0, 0, 0, 0, {}};
ScopedHandle dataArrived;  // set by the injector once it has written
ScopedHandle readyEvent;   // set once the hooks are active (SignalReady); injectors duplicate it
volatile LONG isReady = 0;
volatile LONG dataState = 0;  // 0 not yet looked at, 1 received, 2 none came
uint32_t takenCount = 0;      // the InjectorData::written the agent last took
InjectorDataFn dataHandler = nullptr;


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

bool TakeNewestData();

// Waits for the unhook event, taking newer data as injectors hand it over (a host that went away
// without stopping, and a new start of interception since); true once the event is set.
bool AwaitUnhook() {
  if (!dataArrived) return false;
  AwaitInjectorData(kInjectorDataWaitMs);  // settles what a thread asking for it sees, before any reset
  TakeNewestData();
  for (;;) {
    HANDLE waits[2];
    DWORD count = 0;
    if (unhookEvent) waits[count++] = unhookEvent.Get();
    waits[count++] = dataArrived.Get();
    const DWORD woken = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
    if (count == 2 && woken == WAIT_OBJECT_0) return true;
    if (woken != WAIT_OBJECT_0 + count - 1) return false;
    TakeNewestData();
  }
}

void WaitAndUnload() {
  if (!AwaitUnhook()) return;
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

// Called once from DLL_PROCESS_ATTACH: the events the injector sets and waits for, named to it in
// the section, and the thread whose load attached the library (see inject::InjectLibrary).
void PrepareInjectorData() {
  if (dataArrived) return;
  dataArrived.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  readyEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  injectorData.arrived = reinterpret_cast<uintptr_t>(dataArrived.Get());
  injectorData.ready = reinterpret_cast<uintptr_t>(readyEvent.Get());
  injectorData.loaderThread = GetCurrentThreadId();
}

// The injector's event of the data just taken (set once ready, see SignalReady). Only an injector
// with an event of its own writes the field, and it is cleared as it is taken, so a value is taken
// once, and never one already closed.
// Taken on the agent's thread and set on whichever thread reports ready, so it changes hands by
// exchange only: of the two, the one that comes second sets it.
void* volatile pendingRelease = nullptr;

void SetRelease() {
  if (InterlockedCompareExchange(&isReady, 0, 0) == 0) return;
  const ScopedHandle release(static_cast<HANDLE>(InterlockedExchangePointer(&pendingRelease, nullptr)));
  if (release) SetEvent(release.Get());
}

}  // namespace

const inject::InjectorData* AwaitInjectorData(DWORD timeoutMs) noexcept {
  if (InterlockedCompareExchange(&dataState, 0, 0) == 0 && dataArrived) {
    // Looked at before the wait as well: the agent resets the event once it has taken the data.
    if (injectorData.written == 0) WaitForSingleObject(dataArrived.Get(), timeoutMs);
    InterlockedCompareExchange(&dataState, injectorData.written != 0 ? 1 : 2, 0);
  }
  // Data that came after the wait gave up (a later injector handed it over) counts from then on.
  if (injectorData.written != 0) InterlockedCompareExchange(&dataState, 1, 2);
  if (InterlockedCompareExchange(&dataState, 0, 0) != 1) return nullptr;
  return const_cast<const inject::InjectorData*>(&injectorData);
}

void SetInjectorDataHandler(InjectorDataFn handler) noexcept { dataHandler = handler; }

namespace {

// Takes the injector's event to set once ready, whenever one was left: two injectors that hand
// over at the same moment (the core's sweep and a hooked parent) can write the same count, and the
// parent's event must be taken even then, or its child waits out its hold.
void TakeRelease() {
  const uint64_t release = injectorData.release;
  if (release == 0) return;
  // Taken once: an injector without an event of its own leaves the field as it finds it, so the
  // value read here must not be found again at the next handover.
  injectorData.release = 0;
  // An earlier handover's event not yet set goes: its injector gave the child up to this one.
  const ScopedHandle earlier(static_cast<HANDLE>(
      InterlockedExchangePointer(&pendingRelease, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(release)))));
  SetRelease();
}

// Takes the newest data the injectors wrote: this start's unhook event in place of an earlier
// one's, and its queue for the questions. False when there is nothing new.
bool TakeNewestData() {
  ResetEvent(dataArrived.Get());  // before reading: a later write sets it again
  const uint32_t count = injectorData.written;
  if (count == 0) return false;
  TakeRelease();
  if (count == takenCount) return false;
  takenCount = count;
  const HANDLE unhook = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(injectorData.unhook));
  if (unhook != unhookEvent.Get()) unhookEvent.Reset(unhook);  // the earlier start's handle goes
  if (dataHandler != nullptr) dataHandler(*const_cast<const inject::InjectorData*>(&injectorData));
  return true;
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

void SignalReady() noexcept {
  InterlockedExchange(&isReady, 1);
  if (readyEvent) SetEvent(readyEvent.Get());
  SetRelease();
}

HANDLE UnhookEvent() noexcept {
  if (AwaitInjectorData(0) == nullptr) return nullptr;
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(injectorData.unhook));
}

}  // namespace dw::hook
