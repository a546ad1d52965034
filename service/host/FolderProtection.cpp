// The access list of the suite's own folders; see FolderProtection.h.
#include "FolderProtection.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include "Handle.h"
#include "OwnedFolder.h"
#include "RegistryText.h"

namespace dw::service {
namespace {

// The suite's folder access list, owned by the Administrators.
const std::wstring& FolderSecurity() {
  static const std::wstring text = std::wstring(L"O:BA") + kSuiteFolderAccess;
  return text;
}

std::wstring WithoutBackslash(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return _wcsicmp(WithoutBackslash(a).c_str(), WithoutBackslash(b).c_str()) == 0;
}

// `path` is `root` or lies below it (compared without letter case, at a backslash).
bool Inside(const std::wstring& path, const std::wstring& root) {
  const std::wstring base = WithoutBackslash(root);
  const std::wstring full = WithoutBackslash(path);
  if (base.empty() || full.size() < base.size() || _wcsnicmp(full.c_str(), base.c_str(), base.size()) != 0) return false;
  return full.size() == base.size() || full[base.size()] == L'\\';
}

std::wstring KnownFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return path;
}

// Folders whose access list belongs to the system: changing it would change what every user and
// program may do far beyond the suite.
bool IsSystemFolder(const std::wstring& folder) {
  if (WithoutBackslash(folder).size() <= 3) return true;  // "C:\" and the like
  for (int csidl : {CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_SYSTEMX86, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86,
                    CSIDL_PROGRAM_FILES_COMMON, CSIDL_COMMON_APPDATA, CSIDL_PROFILE, CSIDL_COMMON_DOCUMENTS}) {
    const std::wstring known = KnownFolder(csidl);
    if (!known.empty() && SamePath(known, folder)) return true;
  }
  // The folder of all profiles (the parent of the user's profile).
  const std::wstring profile = WithoutBackslash(KnownFolder(CSIDL_PROFILE));
  const size_t slash = profile.find_last_of(L'\\');
  return slash != std::wstring::npos && slash > 2 && SamePath(profile.substr(0, slash), folder);
}

bool IsLink(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Neither `folder` nor any folder between `root` and it is a link.
bool NoLinkOnTheWay(const std::wstring& folder, const std::wstring& root) {
  std::wstring path = WithoutBackslash(folder);
  const std::wstring base = WithoutBackslash(root);
  for (;;) {
    if (IsLink(path)) return false;
    if (path.size() <= base.size()) return true;
    const size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos) return true;
    path = path.substr(0, slash);
  }
}

std::wstring ReadFolderValue(const std::wstring& productKey, const wchar_t* name) {
  std::wstring subkey = productKey + L"\\Folders";
  if (!subkey.empty() && subkey[0] == L'\\') subkey.erase(0, 1);
  ScopedKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) return {};
  return ReadStringValue(key.Get(), name);
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

const wchar_t* FolderSecurityText() { return FolderSecurity().c_str(); }

bool ProtectFolder(const std::wstring& folder, const std::wstring& root) try {
  if (folder.size() < 3 || folder.find(L'\0') != std::wstring::npos || !Inside(folder, root) || IsSystemFolder(folder) ||
      !NoLinkOnTheWay(folder, root)) {
    return false;
  }
  // The folder itself, not what a link there would lead to; checked again on the opened handle.
  ScopedFileHandle handle(CreateFileW(folder.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle.Get(), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(FolderSecurity().c_str(), SDDL_REVISION_1, &raw, nullptr)) return false;
  const ScopedLocalMemory descriptor(raw);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  if (!GetSecurityDescriptorDacl(raw, &present, &dacl, &defaulted) || !present || dacl == nullptr ||
      !GetSecurityDescriptorOwner(raw, &owner, &defaulted)) {
    return false;
  }
  // A user who owned the folder could change its list again: the Administrators take it over.
  // Where the owner cannot be set (no such right), the list alone is still set.
  const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
  if (SetSecurityInfo(handle.Get(), SE_FILE_OBJECT, what | OWNER_SECURITY_INFORMATION, owner, nullptr, dacl, nullptr) ==
      ERROR_SUCCESS) {
    return true;
  }
  return SetSecurityInfo(handle.Get(), SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
} catch (...) {
  return false;
}

std::vector<DataFolder> DataFolders(const std::wstring& productKey, const std::wstring& programFolder) try {
  std::vector<DataFolder> folders;
  const size_t slash = productKey.find_last_of(L'\\');
  const std::wstring product = slash == std::wstring::npos ? productKey : productKey.substr(slash + 1);
  const std::wstring common = KnownFolder(CSIDL_COMMON_APPDATA);
  const std::wstring dataRoot = common.empty() || product.empty() ? std::wstring{} : common + L"\\" + product;
  if (!dataRoot.empty() && IsFolder(dataRoot)) folders.push_back({dataRoot, dataRoot});
  for (const wchar_t* name : {L"Quarantine", L"Logs"}) {
    std::wstring path = WithoutBackslash(ReadFolderValue(productKey, name));
    if (path.empty() || !IsFolder(path)) continue;
    if (!dataRoot.empty() && Inside(path, dataRoot)) {
      folders.push_back({path, dataRoot});
    } else if (!programFolder.empty() && Inside(path, programFolder)) {
      folders.push_back({path, programFolder});
    }
  }
  return folders;
} catch (...) {
  return {};
}

bool ProtectSuiteFolders(const std::wstring& productKey, const std::wstring& programFolder, bool withProgramFolder) {
  bool all = true;
  if (withProgramFolder) all = ProtectFolder(programFolder, programFolder) && all;
  for (const DataFolder& folder : DataFolders(productKey, programFolder)) {
    all = ProtectFolder(folder.Path, folder.Root) && all;
  }
  return all;
}

}  // namespace dw::service
