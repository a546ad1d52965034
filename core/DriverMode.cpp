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
#include "ProcessSnapshot.h"

namespace dw::core {
namespace {

// After a signal the watcher lets the new program get going before it looks: its path can only be
// read once the process has its image mapped.
constexpr DWORD kSnapshotDelayMs = 500;

// Hosts serialise start and stop; the lock keeps a careless host from starting two watchers.
std::mutex driverLock;
// Manual reset: once set it stays set until the watcher has seen it in either of its waits.
ScopedHandle stopEvent;
ScopedHandle watcherThread;

ScopedHandle OpenOnExecEvent() {
  ScopedHandle event;
  // Waiting is all the watcher does with it, and synchronise is all that every account may ask.
  for (const wchar_t* name : kOnExecEventNames) {
    event.Reset(OpenEventW(SYNCHRONIZE, FALSE, name));
    if (event) break;
  }
  return event;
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
  ScopedHandle onExecEvent;
  HANDLE stop = nullptr;
  ProcessSnapshot known;
};

void Watch(WatcherStart& start) {
  ProcessSnapshot& known = start.known;
  for (;;) {
    const HANDLE waitFor[] = {start.onExecEvent.Get(), start.stop};
    if (WaitForMultipleObjects(2, waitFor, FALSE, INFINITE) != WAIT_OBJECT_0) return;
    // The stop event also cuts the delay short: a stop never waits for a snapshot it would discard.
    if (WaitForSingleObject(start.stop, kSnapshotDelayMs) != WAIT_TIMEOUT) return;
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

}  // namespace

bool StartDriverMode() noexcept try {
  InstallAndStartNotifierService();
  const std::lock_guard<std::mutex> guard(driverLock);
  if (WatcherRunning()) return true;
  // No watcher, or one that ended by itself: a fresh one with a fresh stop event.
  watcherThread.Reset();
  stopEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stopEvent) return true;
  auto start = std::make_unique<WatcherStart>();
  // Without the notifier's event there is nothing to watch: programs then start unchecked.
  start->onExecEvent = OpenOnExecEvent();
  if (!start->onExecEvent) return true;
  start->stop = stopEvent.Get();
  start->known = TakeProcessSnapshot();
  watcherThread.Reset(CreateThread(nullptr, 0, &WatcherThread, start.get(), 0, nullptr));
  // The thread owns the start from here on; without a thread it is freed here.
  if (watcherThread) static_cast<void>(start.release());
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
