// Reading an object's access list back for assertions: each entry as its account's SID text, its
// kind, its inheritance flags and its rights, and whether the list is protected.
#pragma once

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "Handle.h"

namespace objectstest {

struct Entry {
  std::wstring Sid;
  BYTE Type = 0;   // ACCESS_ALLOWED_ACE_TYPE, ...
  BYTE Flags = 0;  // OBJECT_INHERIT_ACE, CONTAINER_INHERIT_ACE, INHERITED_ACE, ...
  ACCESS_MASK Mask = 0;
};

struct AccessList {
  bool Read = false;       // the list could be read
  bool Present = false;    // there is a list (none: everybody may do everything)
  bool Protected = false;  // nothing is inherited from above
  std::wstring Owner;
  std::vector<Entry> Entries;

  const Entry* For(const std::wstring& sid) const {
    for (const Entry& entry : Entries) {
      if (_wcsicmp(entry.Sid.c_str(), sid.c_str()) == 0) return &entry;
    }
    return nullptr;
  }
};

inline std::wstring SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (sid == nullptr || !ConvertSidToStringSidW(sid, &text)) return {};
  const dw::ScopedLocalMemory owner(text);
  return text;
}

inline AccessList Describe(PSECURITY_DESCRIPTOR descriptor, PACL dacl, PSID owner) {
  AccessList list;
  list.Read = true;
  list.Owner = SidText(owner);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (GetSecurityDescriptorControl(descriptor, &control, &revision)) list.Protected = (control & SE_DACL_PROTECTED) != 0;
  list.Present = dacl != nullptr;
  for (WORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);  // same layout for denied
    list.Entries.push_back({SidText(const_cast<DWORD*>(&allowed->SidStart)), header->AceType, header->AceFlags,
                            allowed->Mask});
  }
  return list;
}

inline AccessList ReadAccessList(const std::wstring& path) {
  PACL dacl = nullptr;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION,
                            &owner, nullptr, &dacl, nullptr, &raw) != ERROR_SUCCESS) {
    return {};
  }
  const dw::ScopedLocalMemory descriptor(raw);
  return Describe(raw, dacl, owner);
}

inline AccessList ReadAccessList(HANDLE object) {
  PACL dacl = nullptr;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &owner,
                      nullptr, &dacl, nullptr, &raw) != ERROR_SUCCESS) {
    return {};
  }
  const dw::ScopedLocalMemory descriptor(raw);
  return Describe(raw, dacl, owner);
}

inline AccessList DescribeText(const wchar_t* text) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &raw, nullptr)) return {};
  const dw::ScopedLocalMemory descriptor(raw);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  GetSecurityDescriptorDacl(raw, &present, &dacl, &defaulted);
  GetSecurityDescriptorOwner(raw, &owner, &defaulted);
  return Describe(raw, present ? dacl : nullptr, owner);
}

// Whether the file system here keeps a folder's access list: Windows does; Wine 8 does not (it
// turns a new list into Unix permission bits and, when the folder is opened again, makes a list
// up from those), so there a list read back says nothing about the one that was set.
inline bool FileSystemKeepsAccessLists(const std::wstring& scratchFolder) {
  const std::wstring probe = scratchFolder + L"\\access-list-probe";
  CreateDirectoryW(probe.c_str(), nullptr);
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", SDDL_REVISION_1,
                                                            &raw, nullptr)) {
    return false;
  }
  const dw::ScopedLocalMemory descriptor(raw);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(raw, &present, &dacl, &defaulted);
  std::wstring path = probe;
  const bool set = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                         DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                         nullptr, dacl, nullptr) == ERROR_SUCCESS;
  const AccessList back = ReadAccessList(probe);
  RemoveDirectoryW(probe.c_str());
  return set && back.Read && back.Protected;
}

inline constexpr wchar_t kSystem[] = L"S-1-5-18";
inline constexpr wchar_t kAdministrators[] = L"S-1-5-32-544";
inline constexpr wchar_t kUsers[] = L"S-1-5-32-545";
inline constexpr wchar_t kEveryone[] = L"S-1-1-0";

// What a folder of the suite must carry: protected; SYSTEM and Administrators full, Users read and
// execute, each inherited by files and subfolders; nobody else, nothing denied, nothing inherited
// from above. Empty when it does; otherwise what is wrong.
inline std::string FolderListProblems(const AccessList& list) {
  if (!list.Read) return "the access list cannot be read";
  if (!list.Present) return "no access list (everybody has full access)";
  std::string problems;
  if (!list.Protected) problems += "not protected; ";
  constexpr ACCESS_MASK kReadExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
  const auto full = [](ACCESS_MASK mask) { return (mask & GENERIC_ALL) != 0 || (mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS; };
  const BYTE inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  int seen = 0;
  for (const Entry& entry : list.Entries) {
    const std::string sid(entry.Sid.begin(), entry.Sid.end());
    if (entry.Type != ACCESS_ALLOWED_ACE_TYPE) problems += "an entry that is not an allow entry for " + sid + "; ";
    if ((entry.Flags & INHERITED_ACE) != 0) problems += "an inherited entry for " + sid + "; ";
    if ((entry.Flags & inherit) != inherit) problems += "an entry not passed on to files and folders for " + sid + "; ";
    if (entry.Sid == kSystem || entry.Sid == kAdministrators) {
      if (!full(entry.Mask)) problems += "no full access for " + sid + "; ";
      ++seen;
    } else if (entry.Sid == kUsers) {
      if (entry.Mask != kReadExecute && entry.Mask != (GENERIC_READ | GENERIC_EXECUTE)) {
        problems += "Users may do more or less than read and execute; ";
      }
      ++seen;
    } else {
      problems += "an entry for another account " + sid + "; ";
    }
  }
  if (seen != 3) problems += "not exactly the three entries; ";
  return problems;
}

}  // namespace objectstest
