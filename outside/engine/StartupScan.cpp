// Scanning the programs the Run keys start, part of one scan run; see ObjectScans.h.
#include <windows.h>

#include <set>
#include <vector>

#include "Handle.h"
#include "ObjectScans.h"
#include "FileSystem.h"

namespace dw::engine {
namespace {

// Gathers the commands under the Run and RunOnce keys of the machine and the current user, reduces
// each to its program and scans the existing ones without repeats. The whole list is built before
// the first scan, because progress is reported as the share of that list already done. Registry
// values that cannot be read or are not text are passed over, so one of them does not end the run.
constexpr const wchar_t* kStartupKeys[] = {
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
};

std::vector<std::wstring> StartupCommands(HKEY root, const wchar_t* subkey) {
  std::vector<std::wstring> commands;
  ScopedKey key;
  if (RegOpenKeyExW(root, subkey, 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) return commands;
  for (DWORD index = 0;; ++index) {
    wchar_t name[16384];
    DWORD nameLength = static_cast<DWORD>(std::size(name));
    DWORD type = 0;
    DWORD bytes = 0;
    // Asks for type and size only; nameLength is set again before the second call because this one
    // overwrites it.
    const LONG status = RegEnumValueW(key.Get(), index, name, &nameLength, nullptr, &type, nullptr, &bytes);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || bytes == 0) continue;
    // Registry text need not end in a zero, so a spare unit is kept for one: 10 bytes give 6
    // units.
    std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
    nameLength = static_cast<DWORD>(std::size(name));
    DWORD dataBytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    if (RegEnumValueW(key.Get(), index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                      &dataBytes) != ERROR_SUCCESS) {
      continue;
    }
    data.resize(wcsnlen(data.c_str(), data.size()));
    commands.push_back(std::move(data));
  }
  return commands;
}

std::wstring Expanded(const std::wstring& text) {
  const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (needed == 0) return text;
  std::wstring expanded(needed, L'\0');
  const DWORD written = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed);
  if (written == 0 || written > needed) return text;
  // The returned count includes the terminating zero, which must not become part of the string.
  expanded.resize(written - 1);
  return expanded;
}

bool IsFile(const std::wstring& path) { return IsExistingFile(path); }

}  // namespace

// The program of a command line: the quoted part, or the shortest leading part that names an
// existing file (unquoted paths may contain blanks), or the text up to the first blank.
std::wstring ProgramOfCommand(const std::wstring& command) {
  const std::wstring text = Expanded(command);
  if (!text.empty() && text[0] == L'"') {
    const size_t close = text.find(L'"', 1);
    return text.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
  }
  // For C:\My Tools\a.exe /s this tries "C:\My", then "C:\My Tools\a.exe", and stops there if that
  // file exists.
  for (size_t blank = text.find(L' '); blank != std::wstring::npos; blank = text.find(L' ', blank + 1)) {
    if (IsFile(text.substr(0, blank))) return text.substr(0, blank);
  }
  return IsFile(text) ? text : text.substr(0, text.find(L' '));
}

void ScanStartupPrograms(ScanRun& run) {
  std::vector<std::wstring> programs;
  std::set<std::wstring> seen;
  for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const auto* subkey : kStartupKeys) {
      for (const auto& command : StartupCommands(root, subkey)) {
        std::wstring program = ProgramOfCommand(command);
        // Paths that differ only in case count as one program; the spelling met first is kept.
        if (!program.empty() && seen.insert(UpperText(program)).second) programs.push_back(std::move(program));
      }
    }
  }
  if (!run.Progress(0.0)) return;
  for (size_t i = 0; i < programs.size() && !run.Stopped(); ++i) {
    if (IsFile(programs[i])) run.ScanFile(programs[i]);
    run.Progress(static_cast<double>(i + 1) / static_cast<double>(programs.size()));
  }
  run.Progress(1.0);
}

}  // namespace dw::engine
