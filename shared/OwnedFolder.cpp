// Folders the service owns; see OwnedFolder.h.
#include "OwnedFolder.h"

#include <aclapi.h>
#include <sddl.h>

#include "EntryRemoval.h"
#include "Handle.h"
#include "TokenUser.h"

namespace dw {
namespace {

constexpr wchar_t kTrustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

bool IsDriveOrShareRoot(const std::wstring& path) {
  if (path.size() == 2 && path[1] == L':') return true;
  if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') {
    // "\\server" and "\\server\share" are no folders of their own.
    size_t separators = 0;
    for (size_t i = 2; i < path.size(); ++i) separators += path[i] == L'\\';
    return separators <= 1;
  }
  return false;
}

// The full form of the path without a trailing backslash; empty for relative, device ("\\?\",
// "\\.\") or unusable paths.
std::wstring FullFolderPath(const std::wstring& folder) {
  if (folder.empty() || folder.find_first_of(L"*?\"<>|") != std::wstring::npos) return {};
  if (folder.rfind(L"\\\\?\\", 0) == 0 || folder.rfind(L"\\\\.\\", 0) == 0) return {};
  const bool drive = folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/');
  const bool share = folder.size() >= 3 && folder[0] == L'\\' && folder[1] == L'\\';
  if (!drive && !share) return {};
  wchar_t full[MAX_PATH * 2] = {};
  const DWORD length = GetFullPathNameW(folder.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
  if (length == 0 || length >= std::size(full)) return {};
  std::wstring path(full, length);
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

bool IsSid(PSID sid, const wchar_t* text) {
  PSID known = nullptr;
  if (!ConvertStringSidToSidW(text, &known)) return false;
  ScopedLocalMemory holder(known);
  return EqualSid(sid, known) != FALSE;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE known[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(known);
  return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

bool IsOwnAccount(PSID sid) {
  const std::wstring own = OwnUserSidText();
  return !own.empty() && IsSid(sid, own.c_str());
}

bool HasTrustedOwner(const std::wstring& folder) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                            nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  ScopedLocalMemory holder(descriptor);
  return owner && IsTrustedOwner(owner);
}

bool SetOwnedAccess(const std::wstring& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kSuiteFolderAccess, SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  ScopedLocalMemory holder(descriptor);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL access = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &access, &defaulted) || !present) return false;
  std::wstring name = folder;
  return SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, access, nullptr) == ERROR_SUCCESS;
}

bool CreateOwnedFolder(const std::wstring& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kSuiteFolderAccess, SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  ScopedLocalMemory holder(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  return CreateDirectoryW(folder.c_str(), &attributes) != FALSE;
}

// A user's folder at the place goes aside under a name no one else picked: "<name>.moved-<n>".
bool MoveAside(const std::wstring& folder) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::wstring aside = folder + L".moved-" + std::to_wstring(GetTickCount() + attempt);
    if (MoveFileExW(folder.c_str(), aside.c_str(), 0)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

// Makes the place hold a plain folder that this unit may use; false when it cannot.
bool PrepareLastLevel(const std::wstring& folder) {
  DWORD listed = ListedAttributes(folder);
  if (listed != INVALID_FILE_ATTRIBUTES && (listed & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    if (!RemoveEntryItself(folder, listed)) return false;
    listed = ListedAttributes(folder);
    if (listed != INVALID_FILE_ATTRIBUTES) return false;
  }
  if (listed != INVALID_FILE_ATTRIBUTES) {
    if ((listed & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;  // a file of that name: not ours to remove
    if (HasTrustedOwner(folder)) return true;
    if (!MoveAside(folder)) return false;
  }
  return CreateOwnedFolder(folder) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

bool IsTrustedOwner(PSID owner) {
  if (!owner || !IsValidSid(owner)) return false;
  return IsWellKnown(owner, WinLocalSystemSid) || IsWellKnown(owner, WinBuiltinAdministratorsSid) ||
         IsSid(owner, kTrustedInstaller) || IsOwnAccount(owner);
}

bool HasNoLinkOnPath(const std::wstring& path) {
  const std::wstring full = FullFolderPath(path);
  if (full.empty()) return false;
  for (size_t end = full.find(L'\\', 3); ; end = full.find(L'\\', end + 1)) {
    const std::wstring level = full.substr(0, end);
    if (!IsDriveOrShareRoot(level)) {
      const DWORD listed = ListedAttributes(level);
      if (listed != INVALID_FILE_ATTRIBUTES && (listed & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
    }
    if (end == std::wstring::npos) return true;
  }
}

std::wstring EnsureOwnedFolder(const std::wstring& folder) try {
  const std::wstring full = FullFolderPath(folder);
  if (full.empty() || IsDriveOrShareRoot(full) || full.size() <= 3) return {};
  // The levels above: none may be a link; missing ones are made owned folders too.
  for (size_t end = full.find(L'\\', 3); end != std::wstring::npos; end = full.find(L'\\', end + 1)) {
    const std::wstring level = full.substr(0, end);
    if (IsDriveOrShareRoot(level)) continue;
    const DWORD listed = ListedAttributes(level);
    if (listed == INVALID_FILE_ATTRIBUTES) {
      if (!CreateOwnedFolder(level) && GetLastError() != ERROR_ALREADY_EXISTS) return {};
    } else if ((listed & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (listed & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return {};
    }
  }
  if (!PrepareLastLevel(full) || !SetOwnedAccess(full)) return {};
  // Checked once more as it is now: a plain folder with nothing linked on its way.
  const DWORD listed = ListedAttributes(full);
  if (listed == INVALID_FILE_ATTRIBUTES || (listed & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (listed & FILE_ATTRIBUTE_DIRECTORY) == 0 || !HasNoLinkOnPath(full)) {
    return {};
  }
  return full + L"\\";
} catch (...) {
  return {};
}

}  // namespace dw
