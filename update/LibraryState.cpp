// vtrefresh.dll's state; see LibraryState.h.
#include "LibraryState.h"

#include <windows.h>

#include "FileSystem.h"
#include "FileText.h"
#include "Handle.h"
#include "OsUnit.h"
#include "RegistryText.h"

namespace dw::update {
namespace {

// Keeps the library's single shared state and hands out its parts under a lock. Instance builds it
// on first use: the constructor derives the program folder from the host path, sets up the
// settings from it, fills in the default download folder and replace list, and then clears
// leftovers of earlier downloads. Getters that take lock_ return copies, so a caller's value stays
// as it was when another thread sets a new one; the log getters instead return a pointer to the
// store the state owns.
bool OnRemovableDrive(const std::wstring& folder) {
  // A drive root needs three characters, as in "E:\"; a network path has no colon in second place
  // and counts as not removable.
  if (folder.size() < 3 || folder[1] != L':') return false;
  return GetDriveTypeW(folder.substr(0, 3).c_str()) == DRIVE_REMOVABLE;
}

// Downloads of an earlier pass are kept only while Windows still has to move them in place.
// `tempFolder` ends in "\"; the removal follows no link (see RemoveFolderTree).
void RemoveStaleDownloads(const std::wstring& tempFolder) {
  std::wstring folder = tempFolder;
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  if (folder.empty() || IsWindows9x(GetOperatingSystem())) return;
  ScopedKey key;
  std::wstring pending;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\ControlSet001\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                    key.Receive()) == ERROR_SUCCESS) {
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key.Get(), L"PendingFileRenameOperations", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ && bytes > 0 && bytes < (16u << 20)) {
      pending.resize(bytes / sizeof(wchar_t));
      RegQueryValueExW(key.Get(), L"PendingFileRenameOperations", nullptr, nullptr,
                       reinterpret_cast<BYTE*>(pending.data()), &bytes);
      for (auto& c : pending) c = c == L'\0' ? L'|' : c;
    }
  }
  if (UpperText(pending).find(UpperText(folder)) == std::wstring::npos) RemoveFolderTree(folder);
}

// The folder the host named in its own environment before the library's first call, when it is
// an existing folder given by its full path; else the account's temporary folder.
std::wstring HostWorkFolder() {
  wchar_t named[MAX_PATH + 1] = {};
  const DWORD length = GetEnvironmentVariableW(kHostWorkFolderVariable, named, static_cast<DWORD>(std::size(named)));
  if (length > 3 && length <= MAX_PATH && named[1] == L':' && named[2] == L'\\' && IsExistingFolder(named)) {
    return WithBackslash(named);
  }
  return TemporaryFolder();
}

}  // namespace

std::vector<std::wstring> ReplaceListWith(const std::wstring& programFolder, const std::vector<std::wstring>& paths) {
  std::vector<std::wstring> list;
  for (const wchar_t* name : {L"VTCTXMENU.DLL", L"VTFREECTXMENU.DLL", L"VTCTXMENU64.DLL", L"VTFREECTXMENU64.DLL"}) {
    // The name is appended directly, so programFolder must end with a backslash.
    list.push_back(UpperText(programFolder + name));
  }
  for (const auto& path : paths) list.push_back(UpperText(path));
  return list;
}

TLibraryState& TLibraryState::Instance() {
  static TLibraryState state;
  return state;
}

TLibraryState::TLibraryState()
    : hostPath_(ProgramPath()),
      programFolder_(hostPath_.substr(0, hostPath_.find_last_of(L'\\') + 1)),
      config_(programFolder_, OnRemovableDrive(programFolder_)),
      settings_(config_) {
  tempFolder_ = HostWorkFolder() + L"vttemp\\";
  replaceList_ = ReplaceListWith(programFolder_, {});
  RemoveStaleDownloads(tempFolder_);
}

std::wstring TLibraryState::TempFolder() const {
  std::lock_guard guard(lock_);
  return tempFolder_;
}

void TLibraryState::SetTempFolder(const std::wstring& folder) {
  std::lock_guard guard(lock_);
  tempFolder_ = folder;
}

std::vector<std::wstring> TLibraryState::ReplaceList() const {
  std::lock_guard guard(lock_);
  return replaceList_;
}

void TLibraryState::SetReplaceList(std::vector<std::wstring> list) {
  std::lock_guard guard(lock_);
  replaceList_ = std::move(list);
}

UpdateHandler TLibraryState::Handler() const {
  std::lock_guard guard(lock_);
  return handler_;
}

void TLibraryState::SetHandler(UpdateHandler handler) {
  std::lock_guard guard(lock_);
  handler_ = handler;
}

TUpdateLogsTable* TLibraryState::LogForWriting() {
  std::lock_guard guard(lock_);
  return logEnabled_ ? log_.get() : nullptr;
}

TUpdateLogsTable* TLibraryState::LogForReading() {
  std::lock_guard guard(lock_);
  return log_.get();
}

bool TLibraryState::SetLog(const std::wstring& path, bool enable) {
  std::lock_guard guard(lock_);
  if (path.empty()) return false;
  if (!log_) {
    log_ = std::make_unique<TUpdateLogsTable>(path);
  } else {
    // The existing store is pointed at the new path, not replaced, so pointers handed out earlier
    // stay valid.
    log_->SetDatabaseFile(path);
  }
  logEnabled_ = enable;
  return true;
}

RequestSlots TLibraryState::Slots() const {
  std::lock_guard guard(lock_);
  return slots_;
}

void TLibraryState::SetSlots(RequestSlots slots) {
  std::lock_guard guard(lock_);
  slots_ = std::move(slots);
}

void TLibraryState::SetResult(const std::wstring& result) {
  std::lock_guard guard(lock_);
  // Changes the result only; the operation's arguments in the other slots stay.
  slots_.Result = result;
}

std::wstring TLibraryState::Result() const {
  std::lock_guard guard(lock_);
  return slots_.Result;
}

std::shared_ptr<TUpdateWorker> TLibraryState::Worker() const {
  std::lock_guard guard(lock_);
  return worker_;
}

void TLibraryState::SetWorker(std::shared_ptr<TUpdateWorker> worker) {
  std::lock_guard guard(lock_);
  worker_ = std::move(worker);
}

std::wstring TLibraryState::CompletionSemaphoreName() const {
  // A host path ending in "\DIALER.EXE" in process 1234 gives "vantrel_dialer_1234_update".
  std::wstring name = hostPath_.substr(hostPath_.find_last_of(L'\\') + 1);
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, L".EXE") == 0) name.resize(name.size() - 4);
  CharLowerBuffW(name.data(), static_cast<DWORD>(name.size()));
  return L"vantrel_" + name + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_update";
}

}  // namespace dw::update
