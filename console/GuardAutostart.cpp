// The guard's autostart value; see GuardAutostart.h.
#include "GuardAutostart.h"

#include <windows.h>

#include "ConsoleValues.h"
#include "Handle.h"

namespace dw::console {

namespace {

// Deletes the value when command is null.
bool WriteRunValue(const std::wstring* command) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const ScopedKey owned(key);
  if (command == nullptr) return RegDeleteValueW(owned.Get(), kRunValue) == ERROR_SUCCESS;
  return RegSetValueExW(owned.Get(), kRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(command->c_str()),
                        static_cast<DWORD>((command->size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

}  // namespace

std::wstring ReadAutostartValue() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  const ScopedKey owned(key);
  wchar_t text[2 * MAX_PATH] = {};
  DWORD size = sizeof(text) - sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(owned.Get(), kRunValue, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return {};
  }
  return text;
}

bool AutostartIsSet(const std::wstring& guardPath) {
  return PlainFileExists(guardPath) && IsAutostartCommand(ReadAutostartValue(), guardPath);
}

bool StoreAutostart(bool wanted, const std::wstring& guardPath) {
  if (wanted && PlainFileExists(guardPath)) {
    const std::wstring command = AutostartCommand(guardPath);
    if (WriteRunValue(&command)) return true;
  }
  WriteRunValue(nullptr);
  return false;
}

bool PlainFileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace dw::console
