// The quarantine folder and its list of entries; see QuarantineStore.h.
#include "QuarantineStore.h"

#include <windows.h>

#include <algorithm>

#include "BehaviorEvents.h"
#include "Handle.h"
#include "LocalClock.h"
#include "ProcessEnd.h"
#include "FileSystem.h"

namespace dw::quarantine {
namespace {

// Moves files into a folder of entry files and keeps a list of those entries in memory. Refresh
// alone fills the list: Add writes an entry file but no slot, so a new entry has no index until
// the next Refresh. Restore and Pack copy the entry first and do their file work without the lock,
// while Add, RemoveBackup and SetSubmitted hold it during theirs. The mutex is not recursive, so
// code that holds it must not call Entry, Folder or another method that locks.
constexpr wchar_t kEntryExtension[] = L".dwq";
// Largest entry packed for submission; submissions stop far below.
constexpr uint64_t kMaxPackedBytes = 64ull * 1024 * 1024;

bool IsFile(const std::wstring& path) { return IsExistingFile(path); }

std::wstring EntryId() {
  std::wstring id = NewGuidText();
  id.erase(std::remove_if(id.begin(), id.end(), [](wchar_t c) { return c == L'{' || c == L'}'; }), id.end());
  return id;
}

// Without a separator, npos + 1 wraps to 0 and the whole path comes back.
std::wstring FileNameOf(const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); }

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// The file an object names: the object itself, or for a member of an archive
// ("<archive>/<member>") the archive that holds it.
std::wstring FileOfObject(const std::wstring& object) {
  if (IsFile(object)) return object;
  // Tries ever longer prefixes, so the outermost file wins: "C:\a.zip/in/b.exe" tests "C:\a.zip"
  // first and stops there if it exists. When no prefix is a file the object comes back unchanged,
  // and Add rejects it.
  for (size_t slash = object.find(L'/'); slash != std::wstring::npos; slash = object.find(L'/', slash + 1)) {
    if (IsFile(object.substr(0, slash))) return object.substr(0, slash);
  }
  return object;
}

// Removes the quarantined original. A file in use goes at the next restart instead.
int32_t RemoveSource(const std::wstring& path) {
  // DeleteFileW refuses a read-only file, so the attribute has to go first.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileW(path.c_str())) return kAddMoved;
  if (MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return kAddRemovedAtRestart;
  return kAddFailed;
}

}  // namespace

std::optional<std::pair<uint32_t, std::wstring>> ParseProcessObject(const std::wstring& object) {
  // The shortest prefix, "[1] ", already takes four characters.
  if (object.size() < 4 || object[0] != L'[') return std::nullopt;
  const size_t close = object.find(L"] ");
  // A bracket at position 1 means "[] ", which has no digits between the brackets.
  if (close == std::wstring::npos || close < 2) return std::nullopt;
  // For "[1234] C:\x.exe" close is 5, so the digits are the 4 characters from 1 and the path
  // starts at 7.
  const auto pid = ParseDecimal(std::wstring_view(object).substr(1, close - 1));
  if (!pid || *pid < 0) return std::nullopt;
  return std::make_pair(static_cast<uint32_t>(*pid), object.substr(close + 2));
}

QuarantineStore& QuarantineStore::Instance() {
  static QuarantineStore store;
  return store;
}

QuarantineStore::QuarantineStore()
    : folder_(LinkedModuleFolder() + L"Quarantine\\"), temporary_(dw::TemporaryFolder()) {}

// The folder is made before the lock is taken, so slow disk work does not hold up other callers.
// The list is not read again here: it describes the former folder until Refresh runs.
bool QuarantineStore::SetFolder(const std::wstring& folder) {
  if (folder.empty() || !ForceFolder(folder)) return false;
  std::lock_guard guard(lock_);
  folder_ = WithBackslash(folder);
  return true;
}

std::wstring QuarantineStore::Folder() const {
  std::lock_guard guard(lock_);
  return folder_;
}

bool QuarantineStore::SetTemporaryFolder(const std::wstring& folder) {
  if (folder.empty() || !ForceFolder(folder)) return false;
  std::lock_guard guard(lock_);
  temporary_ = WithBackslash(folder);
  return true;
}

std::wstring QuarantineStore::TemporaryFolder() const {
  std::lock_guard guard(lock_);
  return temporary_;
}

void QuarantineStore::SetLogSink(LogSink sink) {
  std::lock_guard guard(lock_);
  log_ = std::move(sink);
}

// Callers hold lock_, so the sink runs under it and must not call back into the store's locking
// methods.
void QuarantineStore::Log(int32_t event, const QuarantineEntry& entry) const {
  if (log_) log_(event, entry);
}

int32_t QuarantineStore::Refresh() {
  std::lock_guard guard(lock_);
  // Cleared before the folder is checked, so a result of -1 also leaves the list empty.
  entries_.clear();
  const DWORD attributes = GetFileAttributesW(folder_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return -1;
  std::vector<QuarantineEntry> found;
  WIN32_FIND_DATAW data{};
  ScopedFindHandle find(FindFirstFileW((folder_ + L"*" + kEntryExtension).c_str(), &data));
  if (find) {
    do {
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      // A file whose header yields no entry is skipped and does not fail the refresh.
      if (auto entry = ReadEntryHeader(folder_ + data.cFileName)) found.push_back(std::move(*entry));
    } while (FindNextFileW(find.Get(), &data));
  }
  std::sort(found.begin(), found.end(), [](const QuarantineEntry& a, const QuarantineEntry& b) {
    // The file name breaks ties, so entries with equal times get the same order at each refresh.
    return a.QuarantinedAt != b.QuarantinedAt ? a.QuarantinedAt < b.QuarantinedAt : a.StoreFile < b.StoreFile;
  });
  for (auto& entry : found) entries_.emplace_back(std::move(entry));
  return static_cast<int32_t>(entries_.size());
}

uint32_t QuarantineStore::Size() const {
  std::lock_guard guard(lock_);
  return static_cast<uint32_t>(entries_.size());
}

std::optional<QuarantineEntry> QuarantineStore::Entry(int32_t index) const {
  std::lock_guard guard(lock_);
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return std::nullopt;
  // A removed entry's slot is an empty optional, so returning it as it is answers none.
  return entries_[index];
}

int32_t QuarantineStore::Add(uint32_t infectionType, const std::wstring& object, const std::wstring& name,
                             uint32_t risk, bool removeSource) {
  std::wstring path = object;
  if (const auto process = ParseProcessObject(object)) {
    path = process->second;
    // Ended before the file is touched, because Windows will not delete the image of a running
    // program.
    EndProcessRunning(process->first, path);
  }
  path = FileOfObject(path);
  if (path.empty() || !IsFile(path)) return kAddInvalid;

  std::lock_guard guard(lock_);
  // The folder may have been deleted since it was set, so it is made again when needed.
  if (!ForceFolder(folder_)) return kAddFailed;
  QuarantineEntry entry;
  entry.InfectionType = infectionType;
  entry.Risk = risk;
  entry.QuarantinedAt = LocalUnixNow();
  entry.SourcePath = path;
  entry.InfectionName = name;
  // The copy is written before the source is removed, so a failure here leaves the original
  // untouched.
  if (!WriteEntryFile(path, folder_ + EntryId() + kEntryExtension, entry)) return kAddFailed;
  int32_t result = kAddMoved;
  if (removeSource) {
    result = RemoveSource(path);
    if (result == kAddFailed) {
      // The original stays where it was; so must the quarantine, which holds no half-done entry.
      DeleteFileW(entry.StoreFile.c_str());
      return kAddFailed;
    }
  }
  Log(kLogQuarantined, entry);
  return result;
}

bool QuarantineStore::Restore(int32_t index, const std::wstring& target) {
  // Entry releases the lock on return, so extraction works on a copy and a large file does not
  // block the store. The lock is taken again just for Log.
  const auto entry = Entry(index);
  if (!entry) return false;
  const std::wstring destination = target.empty() ? entry->SourcePath : target;
  const std::wstring folder = FolderOf(destination);
  // A bare file name has no folder part and needs none made.
  if (destination.empty() || (!folder.empty() && !ForceFolder(folder))) return false;
  if (!ExtractEntry(*entry, destination)) return false;
  std::lock_guard guard(lock_);
  Log(kLogRestored, *entry);
  return true;
}

bool QuarantineStore::RemoveBackup(int32_t index) {
  std::lock_guard guard(lock_);
  if (index < 0 || static_cast<size_t>(index) >= entries_.size() || !entries_[index]) return false;
  // A file that is already gone counts as deleted; otherwise its slot could not be emptied.
  if (!DeleteFileW(entries_[index]->StoreFile.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  Log(kLogRemoved, *entries_[index]);
  // Comes after Log, which reads the entry in this slot. Size goes on counting the empty slot.
  entries_[index].reset();
  return true;
}

bool QuarantineStore::SetSubmitted(int32_t index, bool submitted) {
  std::lock_guard guard(lock_);
  if (index < 0 || static_cast<size_t>(index) >= entries_.size() || !entries_[index]) return false;
  const auto date = submitted ? static_cast<uint32_t>(LocalUnixNow()) : 0u;
  // The file is updated first, so a failed write leaves the list with the old date.
  if (!WriteSubmitDate(*entries_[index], date)) return false;
  entries_[index]->SubmitDate = date;
  return true;
}

std::wstring QuarantineStore::Pack(int32_t index, const std::wstring& folder, const SubmitTexts& texts) {
  const auto entry = Entry(index);
  if (!entry) return {};
  const std::wstring target = WithBackslash(folder.empty() ? TemporaryFolder() : folder);
  if (!ForceFolder(target)) return {};
  const auto content = ReadEntryContent(*entry, kMaxPackedBytes);
  if (!content) return {};
  // Named after the entry, so that packing it again replaces the earlier package.
  std::wstring storeName = FileNameOf(entry->StoreFile);
  // Swaps the extension: "X.dwq" gives "X" and then "X.dws".
  storeName = storeName.substr(0, storeName.rfind(L'.'));
  const std::wstring package = target + storeName + L".dws";
  return WriteSubmitPackage(package, texts, *content) ? package : std::wstring();
}

}  // namespace dw::quarantine
