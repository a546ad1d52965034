// Reading the machine key and masking texts with it; see MachineKey.h.
#include "MachineKey.h"

#include <windows.h>

#include "NativeRegistry.h"

namespace dw {

std::wstring MachineKeyFrom(std::wstring_view productId) {
  return productId.empty() ? std::wstring(kFallbackMachineKey) : std::wstring(productId);
}

// Read through ntdll: the hook library names its queue with it in every process, which then need
// not load advapi32 for it.
std::wstring MachineKey() {
  wchar_t productId[256];
  if (!ReadMachineText(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", L"ProductID", productId, 256)) {
    return MachineKeyFrom({});
  }
  return MachineKeyFrom(productId);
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
