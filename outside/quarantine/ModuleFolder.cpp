/*
 * Finds the folder of the module this code is linked into and the user's temporary folder, each
 * with a trailing backslash or empty on failure, and creates chains of missing folders on demand.
 */
#include "ModuleFolder.h"

#include <windows.h>

namespace dw::quarantine {

std::wstring ModuleFolder() {
  HMODULE self = nullptr;
  // The function's own address selects the module that contains it, not the host program. The
  // reference count stays unchanged, so no FreeLibrary is owed.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ModuleFolder), &self);
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A truncated path reports the full buffer size, so only a smaller length proves that all of
    // it arrived.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::wstring TemporaryFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(static_cast<DWORD>(std::size(path)), path);
  if (length == 0 || length > MAX_PATH) return {};
  return WithBackslash(path);
}

std::wstring WithBackslash(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  return folder;
}

bool ForceFolder(const std::wstring& folder) {
  std::wstring path = folder;
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // In C:\a\b the separator is at 4, so C:\a is ensured first; in C:\a it is at 2 and the climb
  // stops.
  const size_t parent = path.find_last_of(L"\\/");
  // A drive root or a share's root ends the climb; CreateDirectory answers for it.
  if (parent != std::wstring::npos && parent > 2 && !ForceFolder(path.substr(0, parent))) return false;
  return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace dw::quarantine
