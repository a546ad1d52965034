// Asking the core about events, with the per-process cache of allowed events; see Asking.h.
#include "Asking.h"

#include <atomic>
#include <new>

#include "EventRecord.h"
#include "ProtectedPlaces.h"
#include "PsAPIVista.h"
#include "QueueClient.h"

namespace dw::hook {

// Read on every hooked call (AllowedAlready), written once per event and process: a flag is set
// only after its answer came, so a thread that sees it set may run the operation.
std::atomic<uint8_t> allowedEvents[kCachedEvents];

namespace {

volatile LONG trayIcons = 0;

CRITICAL_SECTION windowLock;
DWORD guardSlot = TLS_OUT_OF_INDEXES;

EventQueueClient& Queue() noexcept {
  // Constructed on first use rather than at load time, and never destroyed: a thread may still be
  // waiting in it when the process ends.
  alignas(EventQueueClient) static unsigned char storage[sizeof(EventQueueClient)];
  static volatile LONG state = 0;  // 0 none, 1 being made, 2 ready
  for (;;) {
    const LONG seen = InterlockedCompareExchange(&state, 1, 0);
    if (seen == 2) break;
    if (seen == 0) {
      new (storage) EventQueueClient();
      InterlockedExchange(&state, 2);
      break;
    }
    Sleep(0);
  }
  return *reinterpret_cast<EventQueueClient*>(storage);
}

bool IsNetworkEvent(uint32_t event) {
  return event == ID_WORM || event == ID_BACKDOOR || event == ID_DOWNLOADER || event == ID_SPYWARE;
}

struct WindowSearch {
  DWORD processId;
  decltype(&GetWindowThreadProcessId) windowProcess;
  decltype(&IsWindowVisible) visible;
  bool found;
};

BOOL CALLBACK CheckWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<WindowSearch*>(parameter);
  DWORD owner = 0;
  search->windowProcess(window, &owner);
  if (owner == search->processId && search->visible(window)) {
    search->found = true;
    return FALSE;
  }
  return TRUE;
}

template <typename Function>
Function UserFunction(HMODULE user, const char* name) {
  return BindProc<Function>(user, name);
}

}  // namespace

bool InitAsking() noexcept {
  InitializeCriticalSection(&windowLock);
  guardSlot = TlsAlloc();
  return guardSlot != TLS_OUT_OF_INDEXES;
}

HookScope::HookScope(HookStage stage) noexcept {
  // No slot: the guard cannot work, so nothing is checked rather than risking recursion.
  if (guardSlot == TLS_OUT_OF_INDEXES) return;
  const DWORD error = GetLastError();
  previous_ = TlsGetValue(guardSlot);
  if (reinterpret_cast<uintptr_t>(previous_) < static_cast<uintptr_t>(stage)) {
    TlsSetValue(guardSlot, reinterpret_cast<void*>(static_cast<uintptr_t>(stage)));
    entered_ = true;
  }
  SetLastError(error);
}

HookScope::~HookScope() {
  if (!entered_) return;
  const DWORD error = GetLastError();
  TlsSetValue(guardSlot, previous_);
  SetLastError(error);
}

void UseQueue(const wchar_t* queueName, DWORD hostProcessId) noexcept { Queue().Configure(queueName, hostProcessId); }

namespace {

bool IsDialRecord(const void* record, DWORD length) {
  if (length != sizeof(dw::events::BehaviorRecord)) return false;
  const auto* bytes = static_cast<const uint8_t*>(record);
  return dw::events::ReadField(bytes, dw::events::kKindOffset) == dw::events::kKindBehavior &&
         dw::events::ReadField(bytes, dw::events::kEventOffset) == ID_DIALER;
}

}  // namespace

uint8_t SendEvent(void* record, DWORD length) noexcept {
  switch (Queue().Send(record, length)) {
    case QueueStatus::Answered: break;
    // This process serves the queue itself and must never wait on its own handler thread.
    case QueueStatus::OwnProcess: break;
    // The server went away while it held the question (the guard ended with its alert open):
    // the person never agreed, and the program goes on without the operation.
    case QueueStatus::Unanswered: return kAnswerDeny;
    // Nobody answered: a dial, the one operation that costs money at once, is refused; the other
    // operations keep the answer they were sent with, as when no interception runs.
    case QueueStatus::Unreachable:
    case QueueStatus::TimedOut:
      if (IsDialRecord(record, length)) return kAnswerDeny;
      break;
  }
  const uint8_t answer = *static_cast<const uint8_t*>(record);
  if (answer == kAnswerTerminate) TerminateProcess(GetCurrentProcess(), 0);
  return answer;
}

bool AskEvent(uint32_t event) noexcept {
  if (AllowedAlready(event)) return true;
  // A thread that is already asking (or checking a place) reaches here only through a function the
  // library calls itself; asking again would wait on the queue lock it holds.
  const HookScope scope(HookStage::Sending);
  if (!scope.Entered()) return true;
  if (IsNetworkEvent(event) && (TrayIconCount() != 0 || HasVisibleWindow())) return true;

  auto record = dw::events::MakeBehaviorRecord(event, GetCurrentProcessId());
  if (SendEvent(&record, sizeof(record)) != kAnswerAllow) return false;
  if (event < kCachedEvents) allowedEvents[event].store(1, std::memory_order_release);
  return true;
}

bool AskOpenProcess(DWORD targetProcessId) noexcept {
  const HookScope scope(HookStage::Sending);
  if (!scope.Entered()) return true;
  auto record = dw::events::MakeOpenProcessRecord(targetProcessId);
  return SendEvent(&record, sizeof(record)) == kAnswerAllow;
}

bool AskWithMode(uint8_t mode, uint32_t event) noexcept {
  if (mode >= 2) return true;
  // The window test enumerates windows: done only for the mode that needs it.
  const bool seenByUser = mode == 1 && (TrayIconCount() != 0 || HasVisibleWindow());
  return !ModeAsks(mode, seenByUser) || AskEvent(event);
}

bool HasVisibleWindow() noexcept {
  // Only a process that has user32 can own windows; the library never loads it for this test. The
  // look-up fails in most windowless processes, and its error must not reach the hooked call's caller.
  const DWORD error = GetLastError();
  const HMODULE user = GetModuleHandleW(L"user32.dll");
  WindowSearch search{GetCurrentProcessId(), nullptr, nullptr, false};
  decltype(&EnumWindows) enumWindows = nullptr;
  if (user != nullptr) {
    search.windowProcess = UserFunction<decltype(&GetWindowThreadProcessId)>(user, "GetWindowThreadProcessId");
    search.visible = UserFunction<decltype(&IsWindowVisible)>(user, "IsWindowVisible");
    enumWindows = UserFunction<decltype(&EnumWindows)>(user, "EnumWindows");
  }
  if (search.windowProcess == nullptr || search.visible == nullptr || enumWindows == nullptr) {
    SetLastError(error);
    return false;
  }

  EnterCriticalSection(&windowLock);
  enumWindows(&CheckWindow, reinterpret_cast<LPARAM>(&search));
  LeaveCriticalSection(&windowLock);
  SetLastError(error);
  return search.found;
}

void CountTrayIcon(LONG delta) noexcept { InterlockedExchangeAdd(&trayIcons, delta); }

LONG TrayIconCount() noexcept { return InterlockedCompareExchange(&trayIcons, 0, 0); }

}  // namespace dw::hook
