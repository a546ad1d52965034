// Registry values as UTF-16 text; see RegistryText.h.
#include "RegistryText.h"

#include <vector>

namespace dw {
namespace {

// The value's type and raw bytes; false when it is absent or unreadable. Retries when the value
// grows between the size query and the read.
bool ReadRawValue(HKEY key, const wchar_t* name, DWORD& type, std::vector<BYTE>& bytes) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    bytes.resize(size);
    const LONG status = RegQueryValueExW(key, name, nullptr, &type, bytes.empty() ? nullptr : bytes.data(), &size);
    if (status == ERROR_SUCCESS) {
      bytes.resize(size);
      return true;
    }
    if (status != ERROR_MORE_DATA) return false;
  }
  return false;
}

std::wstring UnitsOf(const std::vector<BYTE>& bytes) {
  std::wstring units(bytes.size() / sizeof(wchar_t), L'\0');
  if (!units.empty()) memcpy(units.data(), bytes.data(), units.size() * sizeof(wchar_t));
  return units;
}

}  // namespace

std::wstring ReadStringValue(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  std::vector<BYTE> bytes;
  if (!ReadRawValue(key, name, type, bytes) || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  std::wstring text = UnitsOf(bytes);
  // Stored strings need not be terminated; cut at the first terminator when there is one.
  const size_t end = text.find(L'\0');
  if (end != std::wstring::npos) text.resize(end);
  return text;
}

std::wstring ReadBinaryUnits(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  std::vector<BYTE> bytes;
  if (!ReadRawValue(key, name, type, bytes)) return {};
  return UnitsOf(bytes);
}

bool WriteBinaryUnits(HKEY key, const wchar_t* name, const std::wstring& units) {
  return RegSetValueExW(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(units.data()),
                        static_cast<DWORD>(units.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
}

}  // namespace dw
