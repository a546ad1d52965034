// Driver mode: the notifier service and the watcher thread; see DriverMode.h.
#include "DriverMode.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>

#include "Callbacks.h"
#include "Handle.h"
#include "NotifierService.h"
#include "OnExecEventName.h"
#include "PrivateEvent.h"
#include "ProcessSnapshot.h"

namespace dw::core {
namespace {

// After a signal the watcher lets the new program get going before it looks: its path can only be
// read once the process has its image mapped. Without an event it can rely on, the watcher looks
// at this interval.
constexpr DWORD kSnapshotDelayMs = 500;

// Hosts serialise start and stop; the lock keeps a careless host from starting two watchers.
std::mutex driverLock;
// Manual reset: once set it stays set until the watcher has seen it in either of its waits.
ScopedHandle stopEvent;
ScopedHandle watcherThread;

// The event the notifier signals, made here before the notifier runs: manual reset, so that a
// program waiting on it cannot use a signal up, and open to SYSTEM, the Administrators and this
// host's account only, so that nobody else can wait on it, set it or reset it. A name somebody
// else made first (an auto-reset event, or one of a foreign owner) is not relied on: the watcher
// then looks at the process list on its own.
ScopedHandle CreateWatchedEvent() {
  PrivateEvent event = CreatePrivateEvent(kOnExecEventNames, sizeof(kOnExecEventNames) / sizeof(kOnExecEventNames[0]));
  if (!event.Trusted) return {};
  return std::move(event.Handle);
}

// Asks the host about one new program and ends its process when the answer is 0.
void AskAboutProgram(const std::wstring& entry) {
  const OnExecCallback callback = GetOnExecCallback();
  if (callback == nullptr) return;
  const std::wstring path = EntryPath(entry);
  if (callback(path.c_str()) != 0) return;
  // A process that cannot be opened (gone already, or not ours to end) keeps running.
  const ScopedHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, EntryProcessId(entry)));
  if (process) TerminateProcess(process.Get(), 0);
}

// What the watcher starts from. Made on the starting thread, so that every program started after
// StartDriverMode has returned is compared against a list taken before it, and so is new.
struct WatcherStart {
  ScopedHandle onExecEvent;  // empty: no event to rely on, the watcher polls
  HANDLE stop = nullptr;
  ProcessSnapshot known;
};

void Watch(WatcherStart& start) {
  ProcessSnapshot& known = start.known;
  const HANDLE signal = start.onExecEvent.Get();
  for (;;) {
    if (signal) {
      const HANDLE waitFor[] = {signal, start.stop};
      if (WaitForMultipleObjects(2, waitFor, FALSE, INFINITE) != WAIT_OBJECT_0) return;
    }
    // The stop event also cuts the delay short: a stop never waits for a snapshot it would discard.
    if (WaitForSingleObject(start.stop, kSnapshotDelayMs) != WAIT_TIMEOUT) return;
    // Reset before the snapshot: a program that starts after this sets the event again and is
    // seen by the next round; one that started before it is in this snapshot.
    if (signal) ResetEvent(signal);
    ProcessSnapshot current = TakeProcessSnapshot();
    for (const std::wstring& entry : current) {
      if (known.count(entry) == 0) AskAboutProgram(entry);
    }
    known = std::move(current);
  }
}

DWORD WINAPI WatcherThread(void* parameter) {
  const std::unique_ptr<WatcherStart> start(static_cast<WatcherStart*>(parameter));
  try {
    Watch(*start);
  } catch (...) {
    // Out of memory while comparing snapshots: watching ends, as when the event is missing.
  }
  return 0;
}

bool WatcherRunning() { return watcherThread && WaitForSingleObject(watcherThread.Get(), 0) == WAIT_TIMEOUT; }

// No watcher, or one that ended by itself: a fresh one with a fresh stop event, watching
// `onExecEvent` (or polling without one). Under driverLock.
void StartWatcher(ScopedHandle onExecEvent) {
  watcherThread.Reset();
  stopEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stopEvent) return;
  auto start = std::make_unique<WatcherStart>();
  start->onExecEvent = std::move(onExecEvent);
  start->stop = stopEvent.Get();
  start->known = TakeProcessSnapshot();
  watcherThread.Reset(CreateThread(nullptr, 0, &WatcherThread, start.get(), 0, nullptr));
  // The thread owns the start from here on; without a thread it is freed here.
  if (watcherThread) static_cast<void>(start.release());
}

}  // namespace

bool StartDriverMode() noexcept try {
  const std::lock_guard<std::mutex> guard(driverLock);
  if (WatcherRunning()) {
    InstallAndStartNotifierService();
    return true;
  }
  // The event first, so that the notifier finds and signals the one made here; the watcher's
  // first list after the notifier, so that the notifier itself is not taken for a new program.
  ScopedHandle onExecEvent = CreateWatchedEvent();
  InstallAndStartNotifierService();
  StartWatcher(std::move(onExecEvent));
  return true;
} catch (...) {
  return true;
}

bool StopDriverMode() noexcept try {
  {
    const std::lock_guard<std::mutex> guard(driverLock);
    if (stopEvent) SetEvent(stopEvent.Get());
    if (watcherThread) WaitForSingleObject(watcherThread.Get(), INFINITE);
    watcherThread.Reset();
    stopEvent.Reset();
  }
  StopAndDeleteNotifierService();
  return true;
} catch (...) {
  return true;
}

}  // namespace dw::core
