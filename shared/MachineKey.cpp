// Reading the machine key and masking texts with it; see MachineKey.h.
#include "MachineKey.h"

#include <windows.h>

#include "Handle.h"
#include "RegistryText.h"

namespace dw {

std::wstring MachineKeyFrom(std::wstring_view productId) {
  return productId.empty() ? std::wstring(kFallbackMachineKey) : std::wstring(productId);
}

std::wstring MachineKey() {
  ScopedKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE,
                    key.Receive()) != ERROR_SUCCESS) {
    return MachineKeyFrom({});
  }
  return MachineKeyFrom(ReadStringValue(key.Get(), L"ProductID"));
}

std::wstring MaskText(std::wstring_view text, std::wstring_view key) {
  // XOR with each key unit in turn equals one XOR with all of them combined.
  wchar_t combined = 0;
  for (wchar_t unit : key) combined = static_cast<wchar_t>(combined ^ unit);
  std::wstring masked(text);
  for (wchar_t& unit : masked) unit = static_cast<wchar_t>(unit ^ combined);
  return masked;
}

std::wstring MaskText(std::wstring_view text) { return MaskText(text, MachineKey()); }

}  // namespace dw
