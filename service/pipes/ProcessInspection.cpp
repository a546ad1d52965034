// Reading a client process's modules; see ProcessInspection.h.
#include "ProcessInspection.h"

#include <psapi.h>
#include <shlobj.h>

#include <vector>

#include "BindProc.h"
#include "OsUnit.h"
#include "PsAPIVista.h"
#include "host/ServiceState.h"

namespace dw::service {
namespace {

// More modules than this is no process the suite runs: the list is not read further (and the
// process not trusted), so that one request's work stays bounded.
constexpr size_t kMaxModules = 1024;
constexpr DWORD kPathUnits = 32768;

// The loader's name in the plain drive form the judgement compares: without the "\\?\" prefix and
// with short names made long, so that one file has one name.
std::wstring Plain(std::wstring path) {
  if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() > 6 && path[5] == L':') path.erase(0, 4);
  return path.empty() ? path : LongPath(path);
}

std::wstring WithBackslash(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\') folder.push_back(L'\\');
  return folder;
}

bool ModuleName(HANDLE process, HMODULE module, std::wstring& name) {
  std::vector<wchar_t> buffer(kPathUnits);
  const DWORD length = GetModuleFileNameExW(process, module, buffer.data(), kPathUnits);
  if (length == 0 || length >= kPathUnits) return false;
  name = Plain(std::wstring(buffer.data(), length));
  return true;
}

std::wstring KnownFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? WithBackslash(Plain(path))
                                                                                        : std::wstring();
}

std::wstring SystemWow64Folder() {
  // Windows XP x64 and later; 32-bit systems have none (or say so by failing).
  using Fn = UINT(WINAPI*)(LPWSTR, UINT);
  static const auto query = BindProc<Fn>(GetModuleHandleW(L"kernel32.dll"), "GetSystemWow64DirectoryW");
  wchar_t path[MAX_PATH] = {};
  const UINT length = query ? query(path, MAX_PATH) : 0;
  return length == 0 || length >= MAX_PATH ? std::wstring() : WithBackslash(Plain(path));
}

TTrustedFolders ReadTrustedFolders() {
  TTrustedFolders folders;
  folders.Program = WithBackslash(Plain(ServiceState().AppDir));
  wchar_t path[MAX_PATH] = {};
  if (const UINT length = GetWindowsDirectoryW(path, MAX_PATH); length != 0 && length < MAX_PATH) {
    folders.Windows = WithBackslash(Plain(path));
    folders.SideBySide.push_back(folders.Windows + L"WinSxS\\");
  }
  if (const UINT length = GetSystemDirectoryW(path, MAX_PATH); length != 0 && length < MAX_PATH) {
    folders.System.push_back(WithBackslash(Plain(path)));
  }
  if (std::wstring wow64 = SystemWow64Folder(); !wow64.empty()) folders.System.push_back(wow64);
  for (const int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86}) {
    if (std::wstring folder = KnownFolder(csidl); !folder.empty()) folders.AdministratorInstalled.push_back(folder);
  }
  // A 32-bit service is told the 32-bit Program Files; the 64-bit one is in the machine's
  // environment, which only administrators set.
  if (const DWORD length = GetEnvironmentVariableW(L"ProgramW6432", path, MAX_PATH); length != 0 && length < MAX_PATH) {
    folders.AdministratorInstalled.push_back(WithBackslash(Plain(path)));
  }
  return folders;
}

}  // namespace

TProcessModules InspectProcess(HANDLE process) {
  TProcessModules result;
  if (process == nullptr) return result;
  if (!ModuleName(process, nullptr, result.Image)) return result;
  // On NT 6 the plain enumeration leaves out the modules of the other bitness; the extended one
  // lists both.
  const bool extended = GetOperatingSystem() >= kOsNt6;
  const auto enumerate = [&](HMODULE* modules, DWORD bytes, DWORD* needed) {
    return extended ? VistaEnumProcessModulesEx(process, modules, bytes, needed, LIST_MODULES_ALL)
                    : EnumProcessModules(process, modules, bytes, needed);
  };
  std::vector<HMODULE> modules(kMaxModules);
  DWORD needed = 0;
  if (!enumerate(modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed)) return result;
  if (needed == 0 || needed > modules.size() * sizeof(HMODULE)) return result;
  modules.resize(needed / sizeof(HMODULE));
  for (HMODULE module : modules) {
    std::wstring name;
    // A module unloaded since the enumeration has no name any more: it is gone.
    if (ModuleName(process, module, name)) result.Modules.push_back(std::move(name));
  }
  result.Listed = !result.Modules.empty();
  return result;
}

const TTrustedFolders& MachineTrustedFolders() {
  static const TTrustedFolders folders = ReadTrustedFolders();
  return folders;
}

std::optional<Trust> JudgeClientProcess(HANDLE process) {
  const TProcessModules modules = InspectProcess(process);
  if (!modules.Listed) return std::nullopt;
  return JudgeProcess(modules, MachineTrustedFolders());
}

}  // namespace dw::service
