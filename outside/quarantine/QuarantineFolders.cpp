// The library's installation paths and the user's temporary folder; see QuarantineFolders.h.
#include "QuarantineFolders.h"

#include <windows.h>
#include "FileSystem.h"

namespace dw::quarantine {

std::wstring ModuleFolder() { return ModuleFolderOf(reinterpret_cast<const void*>(&ModuleFolder)); }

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
  const size_t parent = path.find_last_of(L"\\/");
  // A drive root or a share's root ends the climb; CreateDirectory answers for it.
  if (parent != std::wstring::npos && parent > 2 && !ForceFolder(path.substr(0, parent))) return false;
  return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace dw::quarantine
