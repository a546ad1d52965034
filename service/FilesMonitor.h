// The service's files monitor: watches chosen folders and asks a callback about new, changed and deleted files.
//
// Error contract: nothing here throws. Operations answer false when they could not do their work;
// the monitor thread ends quietly on any failure it cannot recover from.
//
// Threads: one monitor thread scans the folders and calls the callback; AddFolder, RemoveFolder and
// Stop may be called from any thread at any time, also while the callback blocks waiting for a user.
// At most one monitor runs in a process; Current() finds it, and it is forgotten when its thread ends.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Handle.h"

namespace dw {

// Change-notification handles are closed with their own call, not CloseHandle.
struct ChangeNotificationTraits {
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Type h) { FindCloseChangeNotification(h); }
};
using ScopedChangeNotification = UniqueResource<ChangeNotificationTraits>;

// Manual-reset events through which other threads (and other processes) wake the monitor thread.
inline constexpr wchar_t kFilesMonitorAbortEvent[] = L"vantrel_files_monitor_abort_event";
inline constexpr wchar_t kFilesMonitorReloadEvent[] = L"vantrel_files_monitor_reload_event";

// What the callback is told about a file.
enum FilesMonitorEvent : uint8_t {
  kFileNewOrChanged = 0,  // not known yet, or its content changed; answer 1 to accept it
  kFileDeleted = 2,       // a known file is gone; it is forgotten whatever the answer
};

// Two wait slots belong to the abort and reload events; every other one can watch a folder.
inline constexpr size_t kMaxWatchedFolders = MAXIMUM_WAIT_OBJECTS - 2;

// The key under which a folder is watched: upper-cased, with a trailing backslash; empty for a
// path that cannot name a folder (empty or holding a NUL).
std::wstring FolderKey(const std::wstring& path);

// One file as last accepted: its upper-cased full path and the SHA-1 text of its content.
class TFileInfo {
 public:
  explicit TFileInfo(const std::wstring& path);

  const std::wstring& Path() const { return FPath; }
  // 40 upper-case hexadecimal digits (all "0" for a file that cannot be read or is empty); empty
  // when the file did not exist when the digest was last taken.
  const std::wstring& Sha1() const { return FSha1; }
  void SetSha1(std::wstring sha1) { FSha1 = std::move(sha1); }
  void Refresh();

 private:
  std::wstring FPath;
  std::wstring FSha1;
};

// One watched folder: its change notification and the snapshot of the files accepted in it.
// The snapshot is touched only by the thread that made the folder and then by the monitor thread.
class TFolderInfo {
 public:
  // Keyed by the upper-cased file name; the map's order is the snapshot's list order.
  using Snapshot = std::map<std::wstring, std::unique_ptr<TFileInfo>>;
  // Asks about one file and returns the low byte of the answer.
  using Ask = std::function<uint8_t(FilesMonitorEvent event, const std::wstring& path)>;
  using StopRequested = std::function<bool()>;

  // `key` as made by FolderKey. Starts the change notification and takes the first snapshot.
  explicit TFolderInfo(std::wstring key);

  const std::wstring& Path() const { return FPath; }
  HANDLE ChangeHandle() const { return FChangeHandle.Get(); }
  bool Watching() const { return FChangeHandle.Valid(); }
  const Snapshot& Files() const { return FSnapshot; }

  // Compares the folder with the snapshot, asking about every difference. False when the folder
  // can no longer be listed (it was deleted).
  bool Scan(const Ask& ask, const StopRequested& stop);

  // Whether another program has a file of the folder open for writing, so that a scan now could
  // see it half-written.
  bool BeingWritten() const;

  // Set by RemoveFolder; a scan that is running stops asking about a folder nobody watches.
  void MarkRemoved() { FRemoved = true; }
  bool Removed() const { return FRemoved; }

 private:
  void ScanPresentFiles(const Ask& ask, const StopRequested& stop, bool& listed);
  void ScanMissingFiles(const Ask& ask, const StopRequested& stop);

  ScopedChangeNotification FChangeHandle;
  std::wstring FPath;
  Snapshot FSnapshot;
  std::atomic<bool> FRemoved{false};
};

// Held by its own thread for as long as that runs, and by whoever keeps a reference: it frees itself
// when its thread ends unless a caller still holds it, and then the last caller frees it.
class TFilesMonitor {
 public:
  // Event and upper-cased full path of the file; only the lowest byte of the result counts. Runs on
  // the monitor thread and may block until a user answers; an exception counts as answer 1.
  using TCallback = std::function<int32_t(uint8_t eventId, const std::wstring& path)>;

  // Starts the process-wide monitor with an empty folder list. Returns nullptr when one already
  // runs or the monitor could not be started.
  static std::shared_ptr<TFilesMonitor> Start(TCallback callback);
  // The running process-wide monitor, or nullptr once it has ended.
  static std::shared_ptr<TFilesMonitor> Current();
  // Opens a named event for modification and sets it.
  static bool SignalNamedEvent(const wchar_t* name);

  ~TFilesMonitor() = default;
  TFilesMonitor(const TFilesMonitor&) = delete;
  TFilesMonitor& operator=(const TFilesMonitor&) = delete;

  // False when the folder is already watched, 62 folders are, the folder cannot be watched (it
  // then stays in the list, unwatched) or the monitor thread could not be told.
  bool AddFolder(const std::wstring& path);
  // False when the folder is not watched or the monitor thread could not be told.
  bool RemoveFolder(const std::wstring& path);
  // Asks the monitor thread to end; false when it could not be asked.
  bool Stop();

  // Whether the monitor thread has ended, now or within `timeoutMs`.
  bool WaitUntilEnded(DWORD timeoutMs) const;
  // Folders in the list, watched or not; 0 once the monitor has ended.
  size_t FolderCount();

 private:
  struct ThreadStart;
  class WaitArray;

  explicit TFilesMonitor(TCallback callback);
  static DWORD WINAPI ThreadMain(void* param);
  void Run(HANDLE abortEvent, HANDLE reloadEvent);
  void Reload(WaitArray& waits, HANDLE reloadEvent);
  // Re-arms the folder's notification and waits until the folder is quiet; false when it cannot
  // be re-armed.
  static bool Settle(TFolderInfo& folder, HANDLE abortEvent);
  uint8_t Ask(FilesMonitorEvent event, const std::wstring& path);
  void Finish();

  const TCallback FCallback;
  // Guards FFolders and FEnded; never held while the callback runs (see FilesMonitor.cpp).
  std::mutex FLock;
  std::vector<std::shared_ptr<TFolderInfo>> FFolders;
  bool FEnded = false;
  ScopedHandle FEndedEvent;  // unnamed, set once the thread has let go of everything
};

}  // namespace dw
