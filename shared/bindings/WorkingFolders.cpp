// The suite's working folders; see WorkingFolders.h.
#include "WorkingFolders.h"

#include <windows.h>

#include "FileSystem.h"
#include "SuiteLibraries.h"
#include "Handle.h"
#include "OsUnit.h"
#include "ProductRegistry.h"

namespace dw {

namespace {

// Decides where the suite keeps its working files and seeds the registry values that can override
// those places. Resolving reads each value through the framework library and takes it only if the
// folder can be ensured, otherwise a default built from the program, documents or temporary
// folder. Seeding is separate: it checks the registry directly and writes empty text only where a
// value is absent, which resolving then treats as no choice.
constexpr const wchar_t* kFolderNames[] = {L"Quarantine", L"Scansets", L"Reports", L"Logs", L"Temp"};

std::wstring FoldersKey() { return ProductKey() + L"\\Folders"; }

std::wstring Stored(const wchar_t* name) {
  return FrameworkLibrary::Instance().ReadString(HKEY_LOCAL_MACHINE, FoldersKey(), name);
}

bool HasValue(const wchar_t* name) {
  HKEY key = nullptr;
  // Asks the registry directly because an empty string from Stored() could also mean an empty
  // value, which counts as present here.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ProductSubkey(L"Folders").c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return false;
  }
  const ScopedKey owned(key);
  return RegQueryValueExW(owned.Get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// The documents folder's "Vantrel\<name>"; the temporary folder's when there is no documents folder.
std::wstring VantrelDocumentsFolder(const wchar_t* name) {
  std::wstring documents = DocumentsFolder();
  if (documents.empty()) documents = TemporaryFolder();
  return documents + L"Vantrel\\" + name;
}

std::wstring Resolve(const wchar_t* name, const std::wstring& fallback) {
  const std::wstring stored = Stored(name);
  // An unusable stored folder is dropped silently for this run, and its registry value is left
  // alone. The fallback is not created here.
  if (stored.empty() || !ForceFolder(stored)) return WithBackslash(fallback);
  return WithBackslash(stored);
}

bool IsOnNetworkDrive(const std::wstring& folder) {
  if (folder.size() >= 2 && folder[0] == L'\\' && folder[1] == L'\\') return true;
  // The drive root needs three characters: "Z:\Temp\" is tested as "Z:\". Anything shorter counts
  // as local.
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
  // 261 characters take 522 bytes and 520 are offered, so the last character stays zero. A longer
  // value makes the query fail and gives an empty result.
  DWORD size = sizeof(raw) - sizeof(wchar_t);  // keeps room for a terminator the value may lack
  if (RegQueryValueExW(owned.Get(), L"TEMP", nullptr, nullptr, reinterpret_cast<BYTE*>(raw), &size) != ERROR_SUCCESS) {
    return {};
  }
  wchar_t expanded[MAX_PATH + 1] = {};
  const DWORD length = ExpandEnvironmentStringsW(raw, expanded, MAX_PATH + 1);
  // The length includes the terminator, so 261 still fits exactly, and a larger number means the
  // buffer was too small.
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
  // The order must follow the members of WorkingFolders, not kFolderNames: all are strings, so a
  // swap would compile unnoticed.
  return WorkingFolders{Resolve(L"Temp", DefaultTemporaryFolder()), Resolve(L"Quarantine", programFolder + L"Quarantine"),
                        Resolve(L"Logs", programFolder + L"Logs"), Resolve(L"Reports", VantrelDocumentsFolder(L"Reports")),
                        Resolve(L"Scansets", VantrelDocumentsFolder(L"Scansets"))};
}

void AddMissingFolderValues() {
  const FrameworkLibrary& framework = FrameworkLibrary::Instance();
  for (const wchar_t* name : kFolderNames) {
    // Writing only absent values keeps a folder that was already chosen.
    if (!HasValue(name)) framework.WriteString(HKEY_LOCAL_MACHINE, FoldersKey(), name, L"");
  }
}

}  // namespace dw
