// Small questions about files and modules; see FileSystem.h.
#include "FileSystem.h"

#include <windows.h>
#include <shlobj.h>

#include "EntryRemoval.h"
#include "Handle.h"

namespace dw {

// Answers questions about paths, modules, standard folders and the clock through Win32 calls, and
// creates or deletes whole folder trees. The module functions build on one another: an address
// leads to its module, the module to its path and the path to its folder. Failures come back as an
// empty string or false rather than as an error code. Some folder results end in a separator and
// others do not, so check which form a function returns before appending a name.
bool IsExistingFile(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsExistingFolder(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

// The buffer grows until the name fits (long paths exceed MAX_PATH); a truncated name is never used.
std::wstring ModuleFileName(HMODULE module) try {
  constexpr size_t kLongestPath = 32768;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A name that was cut off reports the full buffer size, so only a smaller length proves that
    // it fits.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    // Doubling from 260 reaches 33280 after seven steps, more than the longest path, so a further
    // try is pointless.
    if (path.size() >= kLongestPath) return {};
    path.resize(path.size() * 2);
  }
} catch (...) {
  return {};
}

}  // namespace

std::wstring ProgramPath() { return ModuleFileName(nullptr); }

std::wstring ModulePathOf(const void* address) {
  HMODULE module = nullptr;
  // The reference count stays unchanged, so there is no handle to release afterwards.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<const wchar_t*>(address), &module)) {
    return {};
  }
  return ModuleFileName(module);
}

std::wstring ModuleFolderOf(const void* address) {
  const std::wstring path = ModulePathOf(address);
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Its own address serves as the probe, so code linked into a library gets the library's folder,
// not the program's.
std::wstring LinkedModuleFolder() { return ModuleFolderOf(reinterpret_cast<const void*>(&LinkedModuleFolder)); }

std::wstring FileNameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring TemporaryFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(static_cast<DWORD>(std::size(path)), path);
  // When the buffer is too small the call returns the size it needs, which is above MAX_PATH, and
  // the buffer holds no usable path.
  if (length == 0 || length > MAX_PATH) return {};
  return WithBackslash(path);
}

std::wstring DocumentsFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return WithBackslash(path);
}

std::wstring WithBackslash(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return folder;
}

bool ForceFolder(const std::wstring& folder) {
  std::wstring path = folder;
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // Existing folders end the recursion here; a file of that name makes the whole call fail.
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const size_t parent = path.find_last_of(L"\\/");
  // A drive root or a share's root ends the climb; CreateDirectory answers for it.
  if (parent != std::wstring::npos && parent > 2 && !ForceFolder(path.substr(0, parent))) return false;
  // Another process may create the folder after the attribute check, so finding it already there
  // is no failure. For "C:\a\b" the call for "C:\a" has run before this point.
  return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

int64_t LocalUnixNow() {
  constexpr int64_t kUnixEpochAsFileTime = 116444736000000000;  // 1970-01-01 in 100 ns units since 1601
  SYSTEMTIME now{};
  GetLocalTime(&now);
  FILETIME asFileTime{};
  SystemTimeToFileTime(&now, &asFileTime);
  // The local time is converted as if it were UTC, so the result differs from true Unix time by
  // the zone's offset.
  const int64_t units = (static_cast<int64_t>(asFileTime.dwHighDateTime) << 32) | asFileTime.dwLowDateTime;
  return (units - kUnixEpochAsFileTime) / 10000000;
}

}  // namespace dw

namespace dw {

// No level of the tree is entered through a link: each folder is looked at as its parent lists it
// before its contents are listed, and every entry goes through RemoveEntryItself, which deletes a
// link as a link. A folder swapped for a link between the look and the listing is a window the
// caller closes by working only in folders that no one else may change.
bool RemoveFolderTree(const std::wstring& folder) {
  std::wstring path = folder;
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  const DWORD listed = ListedAttributes(path);
  if (listed == INVALID_FILE_ATTRIBUTES) return false;
  if ((listed & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  if ((listed & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW found{};
    ScopedFindHandle find(FindFirstFileW((path + L"\\*").c_str(), &found));
    if (find) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring entry = path + L"\\" + name;
        const bool directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (directory && !link) {
          RemoveFolderTree(entry);
        } else {
          RemoveEntryItself(entry, found.dwFileAttributes);
        }
      } while (FindNextFileW(find.Get(), &found));
    }
  }
  RemoveEntryItself(path, listed);
  return ListedAttributes(path) == INVALID_FILE_ATTRIBUTES;
}

}  // namespace dw
