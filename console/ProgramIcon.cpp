// Program icons; see ProgramIcon.h.
#include "ProgramIcon.h"

#include <windows.h>
#include <shellapi.h>

#include "FileSystem.h"


namespace dw::console {

namespace {

constexpr int kGenericProgramIcon = 2;  // in shell32.dll

ui::ScopedIcon IconOfFile(const std::wstring& file, int index, IconSize size) {
  HICON icon = nullptr;
  const UINT got = size == IconSize::Large ? ExtractIconExW(file.c_str(), index, &icon, nullptr, 1)
                                           : ExtractIconExW(file.c_str(), index, nullptr, &icon, 1);
  // ExtractIconEx answers UINT_MAX for a file it cannot read.
  if (got == 0 || got == UINT_MAX) return {};
  return ui::ScopedIcon(icon);
}

// shell32.dll of the system folder: "System32" on the NT family, "System" on Windows 9x, which is
// what GetSystemDirectory names on each.
std::wstring SystemShellLibrary() {
  wchar_t folder[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length > MAX_PATH) return {};
  return std::wstring(folder, length) + L"\\shell32.dll";
}

}  // namespace

ui::ScopedIcon ProgramIcon(const std::wstring& path, IconSize size) {
  if (!path.empty() && IsExistingFile(path)) {
    if (ui::ScopedIcon icon = IconOfFile(path, 0, size)) return icon;
  }
  const std::wstring shell = SystemShellLibrary();
  if (!shell.empty()) {
    if (ui::ScopedIcon icon = IconOfFile(shell, kGenericProgramIcon, size)) return icon;
  }
  SHFILEINFOW info{};
  const UINT flags = SHGFI_ICON | SHGFI_USEFILEATTRIBUTES | (size == IconSize::Small ? SHGFI_SMALLICON : SHGFI_LARGEICON);
  if (SHGetFileInfoW(path.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof(info), flags) && info.hIcon) {
    return ui::ScopedIcon(info.hIcon);
  }
  return {};
}

}  // namespace dw::console
