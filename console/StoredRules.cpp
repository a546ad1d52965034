// Paths of the stored rules; see StoredRules.h.
#include "StoredRules.h"

#include <windows.h>

#include "Handle.h"
#include "ProductRegistry.h"
#include "RulesHelper.h"

namespace dw::console {

namespace {

constexpr DWORD kMaxValueNameChars = 16383;  // the registry's own limit

bool IsBlank(const std::wstring& text) { return text.find_first_not_of(L" \t") == std::wstring::npos; }

}  // namespace

std::vector<std::wstring> StoredRulePaths() {
  std::vector<std::wstring> paths;
  ScopedKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ProductSubkey(L"Rules").c_str(), 0, KEY_QUERY_VALUE, key.Receive()) !=
      ERROR_SUCCESS) {
    return paths;
  }
  std::wstring name(kMaxValueNameChars + 1, L'\0');
  for (DWORD index = 0;; ++index) {
    DWORD length = kMaxValueNameChars + 1;
    const LONG status = RegEnumValueW(key.Get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    const std::wstring path(name.data(), length);
    if (!IsBlank(path)) paths.push_back(UpperPath(path));
  }
  return paths;
}

}  // namespace dw::console
