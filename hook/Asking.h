// Asking the core whether an operation may run: the allowed-events cache, the records and the answers.
//
// Error contract: nothing here throws or fails to the caller; a question that cannot be asked is
// allowed (the record keeps the answer 1 it was sent with). Answer 255 ends the process at once.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "BehaviorEvents.h"

namespace dw::hook {

// Event numbers and answer codes are the suite's own (BehaviorEvents.h).

// The allowed-events cache: one flag per event number, set once an event was answered 1 in this
// process and never cleared. Events above 255 do not exist (the core reads only the low byte) and
// are never cached. Defined in Asking.cpp; read here so that a detour's fast path is one byte load
// in its own code, with no call, no lock and no count.
inline constexpr uint32_t kCachedEvents = 256;
extern std::atomic<uint8_t> allowedEvents[kCachedEvents];

// Sets up the re-entry guard and the locks. Called once from DllMain; true when asking can work.
bool InitAsking() noexcept;

// The queue that the questions go to and the process that must serve it, as the injector named
// them. Without it every question takes its fail-safe answer (see SendEvent).
void UseQueue(const wchar_t* queueName, DWORD hostProcessId) noexcept;

// Whether `event` was allowed in this process already: one lock-free load, for the fast path of
// detours (before they look at their arguments, or instead of asking).
inline bool AllowedAlready(uint32_t event) noexcept {
  return event < kCachedEvents && allowedEvents[event].load(std::memory_order_acquire) != 0;
}

// Whether `event` may happen in this process: the cache, the window rule of the network events,
// then a question. An allowed answer is remembered for the life of the process.
bool AskEvent(uint32_t event) noexcept;

// Whether this process may terminate or write into process `targetProcessId`; never cached.
bool AskOpenProcess(DWORD targetProcessId) noexcept;

// Asks with an ask mode of the protected places: 0 asks, 1 allows a process with a window or a
// tray icon without asking, 2 and above allow.
bool AskWithMode(uint8_t mode, uint32_t event) noexcept;

// Sends the record and waits for its answer, which replaces the first byte; answer 255 ends the
// process with exit code 0. Returns the answer byte. A question that gets no answer (no queue, a
// server that is not the host, every instance busy too long, no answer within the bound) is
// answered by the library: a dial (event 1) is denied, anything else keeps the answer it was sent
// with (allowed); a question whose server went away after taking it is denied.
uint8_t SendEvent(void* record, DWORD length) noexcept;

// True when a top-level window of this process is visible. Serialised by its own lock.
bool HasVisibleWindow() noexcept;

// The tray-icon count: icons this process added minus those it deleted.
void CountTrayIcon(LONG delta) noexcept;
LONG TrayIconCount() noexcept;

// What a thread is doing inside the hook library, kept in a thread slot so that the functions the
// library calls itself (pipe writes, name queries) pass through their hooks instead of recursing.
enum class HookStage : uintptr_t {
  Outside = 0,
  Checking = 1,  // a detour is looking at its arguments (paths, names)
  Sending = 2,   // a question is on its way to the core
  Installing = 3,  // hooks of a newly loaded library are being placed
};

// Enters `stage` for the calling thread while it lives. Entered() is false when the thread is
// already at that stage or deeper: the detour must then just call the original (and the asking
// functions allow). Keeps the thread's last error.
class HookScope {
 public:
  explicit HookScope(HookStage stage) noexcept;
  ~HookScope();
  HookScope(const HookScope&) = delete;
  HookScope& operator=(const HookScope&) = delete;
  bool Entered() const noexcept { return entered_; }

 private:
  bool entered_ = false;
  void* previous_ = nullptr;
};

}  // namespace dw::hook
