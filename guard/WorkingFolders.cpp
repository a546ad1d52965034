// The guard's working folders; see WorkingFolders.h.
#include "WorkingFolders.h"

#include <windows.h>

#include "FileSystem.h"
#include "GuardLibraries.h"
#include "Handle.h"
#include "OsUnit.h"
#include "ProductRegistry.h"

namespace dw::guard {

namespace {

std::wstring Stored(const wchar_t* name) {
  return FrameworkLibrary::Instance().ReadString(HKEY_LOCAL_MACHINE, ProductKey() + L"\\Folders", name);
}

std::wstring Resolve(const wchar_t* name, const std::wstring& fallback) {
  const std::wstring stored = Stored(name);
  if (stored.empty() || !ForceFolder(stored)) return WithBackslash(fallback);
  return WithBackslash(stored);
}

bool IsOnNetworkDrive(const std::wstring& folder) {
  if (folder.size() >= 2 && folder[0] == L'\\' && folder[1] == L'\\') return true;
  if (folder.size() < 3) return false;
  return GetDriveTypeW(folder.substr(0, 3).c_str()) == DRIVE_REMOTE;
}

// The machine's TEMP folder, for users whose own temporary folder lies on a network drive.
std::wstring MachineTemporaryFolder() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return {};
  }
  const ScopedKey owned(key);
  wchar_t raw[MAX_PATH + 1] = {};
  DWORD size = sizeof(raw) - sizeof(wchar_t);  // keeps room for a terminator the value may lack
  if (RegQueryValueExW(owned.Get(), L"TEMP", nullptr, nullptr, reinterpret_cast<BYTE*>(raw), &size) != ERROR_SUCCESS) {
    return {};
  }
  wchar_t expanded[MAX_PATH + 1] = {};
  const DWORD length = ExpandEnvironmentStringsW(raw, expanded, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH + 1) return {};
  const std::wstring folder = expanded;
  ForceFolder(folder);
  return folder;
}

std::wstring DefaultTemporaryFolder() {
  const std::wstring user = TemporaryFolder();
  if (!IsWindows9x(GetOperatingSystem()) && IsOnNetworkDrive(user)) {
    const std::wstring machine = MachineTemporaryFolder();
    if (!machine.empty()) return machine;
  }
  return user;
}

}  // namespace

WorkingFolders ResolveWorkingFolders(const std::wstring& programFolder) {
  return WorkingFolders{Resolve(L"Temp", DefaultTemporaryFolder()),
                        Resolve(L"Quarantine", programFolder + L"Quarantine")};
}

}  // namespace dw::guard
