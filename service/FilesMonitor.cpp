// The files monitor's folders, snapshots and thread; see FilesMonitor.h.
//
// How the folder list and the waits stay consistent
//
// FLock guards the folder list (FFolders) and FEnded, nothing else. The monitor thread never waits
// on handles from the list itself: on every reload it copies, under the lock, the change handles of
// the listed folders into a wait array of its own, together with shared references to their
// TFolderInfo objects. A change handle is closed only by the TFolderInfo destructor, that is when
// the last reference goes. RemoveFolder takes the folder out of the list and sets the reload event;
// the thread's reference keeps the handle open for as long as the thread may still be waiting on
// it, and the thread lets go of it only while rebuilding its array, when it is not waiting. The
// reload event has a lower wait slot than every folder, so a pending reload is taken before any
// stale folder, and a removed folder that fires first is not scanned: its removal mark sends the
// thread to rebuild at once. Setting the reload event (by add and remove) and copying the list then
// resetting the event (by the thread) both happen under the lock, so no change can be missed.
//
// Once a folder is listed its snapshot belongs to the monitor thread, so scans and callback calls
// run without the lock: a client adding or removing a folder never waits for a user's answer.
#include "FilesMonitor.h"

#include <utility>

#include "Hash.h"
#include "RulesHelper.h"
#include "Trace.h"
#include "FileSystem.h"

namespace dw {
namespace {

constexpr DWORD kNotifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;

// A folder is looked at once it has been quiet this long with no file open for writing, or once it
// has been busy this long.
constexpr DWORD kQuietMs = 100;
constexpr DWORD kSettleLimitMs = 3000;

bool IsFolder(const std::wstring& path) { return IsExistingFolder(path); }
bool IsFile(const std::wstring& path) { return IsExistingFile(path); }

// Calls `visit` with the upper-cased name of every file (not folder) directly in `folder` until it
// returns false. False when the folder cannot be listed.
template <typename Visit>
bool ForEachFile(const std::wstring& folder, Visit&& visit) {
  WIN32_FIND_DATAW found{};
  ScopedFindHandle find(FindFirstFileW((folder + L"*").c_str(), &found));
  if (!find) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (!visit(UpperPath(found.cFileName))) return true;
  } while (FindNextFileW(find.Get(), &found));
  return GetLastError() == ERROR_NO_MORE_FILES;
}

// Whether another program has the file open for writing: an open that does not share writing
// fails then. The handle lives for a moment only and keeps writers out for less time than the
// digest's own mapping does.
bool OpenForWriting(const std::wstring& path) {
  ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
  return !file && GetLastError() == ERROR_SHARING_VIOLATION;
}

// A monitor event; another holder of the name may have left it set, and a new monitor starts clear.
ScopedHandle CreateMonitorEvent(const wchar_t* name) {
  ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, name));
  if (event && GetLastError() == ERROR_ALREADY_EXISTS) ResetEvent(event.Get());
  return event;
}

bool Traced(bool result) {
  TraceResult(BoolText(result));
  return result;
}

// The process-wide monitor. Never destroyed: the monitor thread may still run while the program's
// static objects are being destroyed at exit.
struct ProcessMonitor {
  std::mutex lock;
  std::shared_ptr<TFilesMonitor> current;
};
ProcessMonitor& Process() {
  static ProcessMonitor* const process = new ProcessMonitor;
  return *process;
}

}  // namespace

std::wstring FolderKey(const std::wstring& path) {
  if (path.empty() || path.find(L'\0') != std::wstring::npos) return {};
  std::wstring key = UpperPath(path);
  if (key.back() != L'\\') key.push_back(L'\\');
  return key;
}

// ---- TFileInfo ----

TFileInfo::TFileInfo(const std::wstring& path) : FPath(UpperPath(path)) { Refresh(); }

void TFileInfo::Refresh() {
  FSha1 = GetFileAttributesW(FPath.c_str()) != INVALID_FILE_ATTRIBUTES ? FileSha1Text(FPath) : std::wstring();
}

// ---- TFolderInfo ----

TFolderInfo::TFolderInfo(std::wstring key) : FPath(std::move(key)) {
  // Watch first, then list: a file that arrives while the snapshot is taken still signals.
  FChangeHandle.Reset(FindFirstChangeNotificationW(FPath.c_str(), FALSE, kNotifyFilter));
  ForEachFile(FPath, [this](const std::wstring& name) {
    FSnapshot.emplace(name, std::make_unique<TFileInfo>(FPath + name));
    return true;
  });
}

bool TFolderInfo::Scan(const Ask& ask, const StopRequested& stop) {
  if (!IsFolder(FPath)) return false;
  bool listed = false;
  ScanPresentFiles(ask, stop, listed);
  if (!listed) return false;
  ScanMissingFiles(ask, stop);
  return true;
}

bool TFolderInfo::BeingWritten() const {
  bool writing = false;
  ForEachFile(FPath, [&](const std::wstring& name) {
    writing = OpenForWriting(FPath + name);
    return !writing;
  });
  return writing;
}

void TFolderInfo::ScanPresentFiles(const Ask& ask, const StopRequested& stop, bool& listed) {
  listed = ForEachFile(FPath, [&](const std::wstring& name) {
    if (Removed() || stop()) return false;
    const std::wstring path = FPath + name;
    const auto known = FSnapshot.find(name);
    if (known == FSnapshot.end()) {
      // Left out unless accepted, so that it is asked about again at the next change.
      if (ask(kFileNewOrChanged, path) == 1) FSnapshot.emplace(name, std::make_unique<TFileInfo>(path));
      return true;
    }
    std::wstring digest = FileSha1Text(path);
    if (digest == known->second->Sha1()) return true;
    if (ask(kFileNewOrChanged, path) == 1) {
      known->second->SetSha1(std::move(digest));
    } else {
      FSnapshot.erase(known);  // asked about as new next time
    }
    return true;
  });
}

void TFolderInfo::ScanMissingFiles(const Ask& ask, const StopRequested& stop) {
  // From the last entry to the first, as the snapshot is kept in order.
  for (auto entry = FSnapshot.end(); entry != FSnapshot.begin();) {
    --entry;
    if (Removed() || stop()) return;
    TFileInfo& file = *entry->second;
    if (IsFile(file.Path())) continue;
    // Answer 0 forgets the file. Any other answer keeps it only when it came back while the
    // question was open, with its new content; a file that stays gone is forgotten either way.
    if (ask(kFileDeleted, file.Path()) != 0 && IsFile(file.Path())) {
      file.Refresh();
    } else {
      entry = FSnapshot.erase(entry);
    }
  }
}

// ---- TFilesMonitor ----

// What the new thread owns: a reference that keeps its monitor alive, and the two named events.
struct TFilesMonitor::ThreadStart {
  std::shared_ptr<TFilesMonitor> monitor;
  ScopedHandle abortEvent;
  ScopedHandle reloadEvent;
};

// The monitor thread's own wait array: slot 0 abort, slot 1 reload, then the watched folders, each
// kept alive (with its change handle open) by the reference beside it.
class TFilesMonitor::WaitArray {
 public:
  WaitArray(HANDLE abortEvent, HANDLE reloadEvent) {
    FHandles[kAbortSlot] = abortEvent;
    FHandles[kReloadSlot] = reloadEvent;
  }

  // Takes the new folders and hands back the previous ones, to be released after the lock.
  void Swap(std::vector<std::shared_ptr<TFolderInfo>>& folders) {
    FFolders.swap(folders);
    for (size_t i = 0; i < FFolders.size(); ++i) FHandles[kFirstFolder + i] = FFolders[i]->ChangeHandle();
  }

  DWORD Count() const { return static_cast<DWORD>(kFirstFolder + FFolders.size()); }
  const HANDLE* Handles() const { return FHandles; }
  TFolderInfo& Folder(DWORD slot) const { return *FFolders[slot - kFirstFolder]; }

  static constexpr DWORD kAbortSlot = 0;
  static constexpr DWORD kReloadSlot = 1;
  static constexpr DWORD kFirstFolder = 2;

 private:
  HANDLE FHandles[MAXIMUM_WAIT_OBJECTS] = {};
  std::vector<std::shared_ptr<TFolderInfo>> FFolders;
};

TFilesMonitor::TFilesMonitor(TCallback callback)
    : FCallback(std::move(callback)), FEndedEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

std::shared_ptr<TFilesMonitor> TFilesMonitor::Start(TCallback callback) {
  try {
    TraceScope trace(L"TFilesMonitor.Start");
    ProcessMonitor& process = Process();
    std::lock_guard guard(process.lock);
    if (process.current) return nullptr;

    std::shared_ptr<TFilesMonitor> monitor(new TFilesMonitor(std::move(callback)));
    if (!monitor->FEndedEvent) return nullptr;
    auto start = std::make_unique<ThreadStart>();
    start->monitor = monitor;
    // Made here rather than by the thread, so that a folder added right after Start can already
    // set the reload event; the thread owns them from now on and closes them when it ends.
    start->abortEvent = CreateMonitorEvent(kFilesMonitorAbortEvent);
    start->reloadEvent = CreateMonitorEvent(kFilesMonitorReloadEvent);
    if (!start->abortEvent || !start->reloadEvent) return nullptr;

    process.current = monitor;
    ScopedHandle thread(CreateThread(nullptr, 0, ThreadMain, start.get(), 0, nullptr));
    if (!thread) {
      process.current.reset();
      return nullptr;
    }
    (void)start.release();  // the thread frees it, and with it its hold on the monitor
    return monitor;
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<TFilesMonitor> TFilesMonitor::Current() {
  try {
    ProcessMonitor& process = Process();
    std::lock_guard guard(process.lock);
    return process.current;
  } catch (...) {
    return nullptr;
  }
}

bool TFilesMonitor::SignalNamedEvent(const wchar_t* name) {
  if (name == nullptr || *name == L'\0') return false;
  ScopedHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, name));
  return event && SetEvent(event.Get());
}

DWORD WINAPI TFilesMonitor::ThreadMain(void* param) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(param));
  try {
    start->monitor->Run(start->abortEvent.Get(), start->reloadEvent.Get());
  } catch (...) {
    // Out of memory while rebuilding the waits: the monitor ends like on any other failure.
  }
  // Events first: a monitor started after Current() turns null must not find these still set.
  start->abortEvent.Reset();
  start->reloadEvent.Reset();
  start->monitor->Finish();
  return 0;
}

void TFilesMonitor::Run(HANDLE abortEvent, HANDLE reloadEvent) {
  WaitArray waits(abortEvent, reloadEvent);
  Reload(waits, reloadEvent);
  const TFolderInfo::Ask ask = [this](FilesMonitorEvent event, const std::wstring& path) { return Ask(event, path); };
  const TFolderInfo::StopRequested stop = [abortEvent] { return WaitForSingleObject(abortEvent, 0) == WAIT_OBJECT_0; };

  for (;;) {
    const DWORD slot = WaitForMultipleObjects(waits.Count(), waits.Handles(), FALSE, INFINITE) - WAIT_OBJECT_0;
    if (slot == WaitArray::kReloadSlot) {
      Reload(waits, reloadEvent);
      continue;
    }
    // Abort, a failed wait or anything unexpected ends the monitor.
    if (slot < WaitArray::kFirstFolder || slot >= waits.Count()) return;

    TFolderInfo& folder = waits.Folder(slot);
    if (folder.Removed()) {
      // Its remover is setting the reload event; take the new list now rather than spin on it.
      Reload(waits, reloadEvent);
      continue;
    }
    // A watched folder that disappears or can no longer be watched ends the whole monitor; one
    // that was removed meanwhile does not, and the pending reload lets go of it.
    if ((!Settle(folder, abortEvent) || !folder.Scan(ask, stop)) && !folder.Removed()) return;
  }
}

bool TFilesMonitor::Settle(TFolderInfo& folder, HANDLE abortEvent) {
  // A writer changes a file in steps (create or truncate, write, set its time), and some systems
  // signal every step; hashing in between would report a half-written file and then the finished
  // one. So the folder is given a moment of quiet, and its writers time to close their files,
  // before the scan; a folder that never settles is scanned anyway after a while. Re-arming before
  // the scan also means that a change made during the scan brings another scan.
  const DWORD started = GetTickCount();
  const HANDLE waits[] = {abortEvent, folder.ChangeHandle()};
  bool armed = false;
  for (;;) {
    if (!armed && !FindNextChangeNotification(folder.ChangeHandle())) return false;
    armed = true;
    if (GetTickCount() - started >= kSettleLimitMs) return true;
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, kQuietMs);
    if (woke == WAIT_OBJECT_0 + 1) {
      armed = false;  // still changing
      continue;
    }
    // Aborted or failed: the scan and the next wait deal with those.
    if (woke != WAIT_TIMEOUT || !folder.BeingWritten()) return true;
  }
}

void TFilesMonitor::Reload(WaitArray& waits, HANDLE reloadEvent) {
  std::vector<std::shared_ptr<TFolderInfo>> folders;
  folders.reserve(kMaxWatchedFolders);
  {
    std::lock_guard guard(FLock);
    for (const auto& folder : FFolders) {
      // A folder whose notification could not start has nothing to wait on.
      if (folder->Watching() && folders.size() < kMaxWatchedFolders) folders.push_back(folder);
    }
    ResetEvent(reloadEvent);
  }
  waits.Swap(folders);
  // `folders` now holds the previous references; removed folders close their handles here, while
  // this thread is not waiting on them.
}

uint8_t TFilesMonitor::Ask(FilesMonitorEvent event, const std::wstring& path) {
  // A callback that cannot answer is treated like one that cannot reach a user: accept.
  if (!FCallback) return 1;
  try {
    return static_cast<uint8_t>(FCallback(event, path) & 0xFF);
  } catch (...) {
    return 1;
  }
}

void TFilesMonitor::Finish() {
  std::vector<std::shared_ptr<TFolderInfo>> folders;
  try {
    {
      std::lock_guard guard(FLock);
      FEnded = true;
      folders.swap(FFolders);
    }
    folders.clear();
    ProcessMonitor& process = Process();
    std::lock_guard guard(process.lock);
    if (process.current.get() == this) process.current.reset();
  } catch (...) {
    // A lock that cannot be taken: nothing else can be released safely.
  }
  SetEvent(FEndedEvent.Get());
}

bool TFilesMonitor::AddFolder(const std::wstring& path) {
  try {
    TraceScope trace(L"TFilesMonitor.AddFolder");
    TraceValue(L"Folder", path);
    const std::wstring key = FolderKey(path);
    if (key.empty()) return Traced(false);
    const auto refused = [&] {
      if (FEnded || FFolders.size() >= kMaxWatchedFolders) return true;
      for (const auto& folder : FFolders) {
        if (folder->Path() == key) return true;
      }
      return false;
    };
    {
      std::lock_guard guard(FLock);
      if (refused()) return Traced(false);
    }
    // Outside the lock: the first snapshot reads every file in the folder.
    auto folder = std::make_shared<TFolderInfo>(key);
    std::lock_guard guard(FLock);
    if (refused()) return Traced(false);  // another client was quicker
    FFolders.push_back(folder);
    if (!folder->Watching()) return Traced(false);
    return Traced(SignalNamedEvent(kFilesMonitorReloadEvent));
  } catch (...) {
    return false;
  }
}

bool TFilesMonitor::RemoveFolder(const std::wstring& path) {
  try {
    TraceScope trace(L"TFilesMonitor.RemoveFolder");
    TraceValue(L"Folder", path);
    const std::wstring key = FolderKey(path);
    if (key.empty()) return Traced(false);
    // Declared before the lock so that, when it is the last reference, the folder closes its
    // handle after the lock is released.
    std::shared_ptr<TFolderInfo> removed;
    std::lock_guard guard(FLock);
    if (FEnded) return Traced(false);
    for (auto folder = FFolders.begin(); folder != FFolders.end(); ++folder) {
      if ((*folder)->Path() != key) continue;
      removed = std::move(*folder);
      FFolders.erase(folder);
      removed->MarkRemoved();
      return Traced(SignalNamedEvent(kFilesMonitorReloadEvent));
    }
    return Traced(false);
  } catch (...) {
    return false;
  }
}

bool TFilesMonitor::Stop() {
  try {
    TraceScope trace(L"TFilesMonitor.Stop");
    std::lock_guard guard(FLock);
    // An ended monitor must not stop a newer one through the shared event name.
    if (FEnded) return Traced(false);
    return Traced(SignalNamedEvent(kFilesMonitorAbortEvent));
  } catch (...) {
    return false;
  }
}

bool TFilesMonitor::WaitUntilEnded(DWORD timeoutMs) const {
  return WaitForSingleObject(FEndedEvent.Get(), timeoutMs) == WAIT_OBJECT_0;
}

size_t TFilesMonitor::FolderCount() {
  try {
    std::lock_guard guard(FLock);
    return FFolders.size();
  } catch (...) {
    return 0;
  }
}

}  // namespace dw
