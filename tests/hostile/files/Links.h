// Test support: folder links for link attacks. Windows makes them as junctions or symbolic links;
// where the system cannot (Wine makes none), a Unix symbolic link in the Wine drive stands in, made
// and removed by the Unix tools through their Unix paths.
#pragma once

#include <windows.h>

#include <string>

#include "Polling.h"
#include "RunProcess.h"

namespace dwtest {

inline bool IsLinkEntry(const std::wstring& path) {
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(path.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The Unix path of a Windows path where the system has one; empty elsewhere.
inline std::wstring UnixPathOf(const std::wstring& path) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  const auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return {};
  char* name = unixName(path.c_str());
  if (!name) return {};
  const std::string narrow(name);
  HeapFree(GetProcessHeap(), 0, name);
  return std::wstring(narrow.begin(), narrow.end());
}

// Wine starts a Unix program without a Windows process to wait for: the caller polls for its effect.
inline bool RunUnixTool(const std::wstring& arguments) {
  return dw::test::RunProcess(L"Z:\\bin\\" + arguments, 20000).started;
}

// Makes `link` point at the folder `target`; true when the entry is a link afterwards.
inline bool MakeFolderLink(const std::wstring& link, const std::wstring& target) {
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) || !IsLinkEntry(link)) {
    const std::wstring unixLink = UnixPathOf(link);
    const std::wstring unixTarget = UnixPathOf(target);
    if (unixLink.empty() || unixTarget.empty()) return false;
    RunUnixTool(L"ln -sfn \"" + unixTarget + L"\" \"" + unixLink + L"\"");
  }
  return WaitFor([&] { return IsLinkEntry(link); }, 10000);
}

// Removes the link itself (never its target); true when it is gone.
inline bool RemoveLink(const std::wstring& link) {
  if (!IsLinkEntry(link)) return GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES;
  const std::wstring unixLink = UnixPathOf(link);
  if (!unixLink.empty()) {
    RunUnixTool(L"rm -f \"" + unixLink + L"\"");
  } else {
    RemoveDirectoryW(link.c_str());  // a junction's own entry on Windows
  }
  return WaitFor([&] { return !IsLinkEntry(link); }, 10000);
}

// A victim folder full of files, each found again by AllVictimFilesThere.
inline bool FillVictim(const std::wstring& folder) {
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW((folder + L"\\inner").c_str(), nullptr);
  for (const wchar_t* name : {L"\\one.txt", L"\\two.dat", L"\\inner\\three.txt"}) {
    HANDLE file = CreateFileW((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    WriteFile(file, "victim", 6, &written, nullptr);
    CloseHandle(file);
  }
  return true;
}

inline bool AllVictimFilesThere(const std::wstring& folder) {
  for (const wchar_t* name : {L"\\one.txt", L"\\two.dat", L"\\inner\\three.txt"}) {
    const DWORD attributes = GetFileAttributesW((folder + name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  }
  return true;
}

}  // namespace dwtest
