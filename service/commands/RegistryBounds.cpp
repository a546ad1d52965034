// What a registry request may name and how much one request may enumerate; see RegistryBounds.h.
#include "RegistryBounds.h"

#include <vector>

namespace dw::service {

std::wstring CanonicalKeyPath(const std::wstring& path) {
  std::wstring canonical;
  canonical.reserve(path.size());
  for (const wchar_t c : path) {
    if (c == L'\0') break;  // the registry functions read no further
    if (c == L'\\' && (canonical.empty() || canonical.back() == L'\\')) continue;
    canonical.push_back(c);
  }
  if (!canonical.empty() && canonical.back() == L'\\') canonical.pop_back();
  return canonical;
}

HKEY ServedRoot(uint64_t value) {
  // The predefined roots are negative 32-bit numbers, sign-extended into a 64-bit handle.
  const auto low = static_cast<uint32_t>(value);
  const uint32_t high = static_cast<uint32_t>(value >> 32);
  if (high != 0 && high != 0xFFFFFFFFu) return nullptr;
  for (const HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS}) {
    if (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(root)) == low) return root;
  }
  return nullptr;
}

void ForEachValueName(HKEY key, const std::function<bool(const std::wstring& name)>& visit) {
  // A value name has at most 16383 characters.
  std::vector<wchar_t> name(16384);
  for (DWORD index = 0; index < kMaxListedValues; ++index) {
    DWORD length = static_cast<DWORD>(name.size());
    if (RegEnumValueW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return;
    if (!visit(std::wstring(name.data(), length))) return;
  }
}

std::wstring BoundedValueList(HKEY key) {
  std::wstring list;
  ForEachValueName(key, [&](const std::wstring& name) {
    // Room for this entry's leading bar and the final one.
    if (list.size() + name.size() + 2 > kMaxReplyUnits) return false;
    list += L"|" + name;
    return true;
  });
  return list.empty() ? list : list + L"|";
}

}  // namespace dw::service
