// Masked values under the product key; see ProductRegistry.h.
#include "ProductRegistry.h"

#include <windows.h>

#include "Handle.h"
#include "MachineKey.h"
#include "RegistryText.h"

namespace dw {
namespace {

// Keeps rule, removed-rule and setting texts as values in three subkeys of one product key. The
// public functions mostly just pick the subkey; shared helpers open it, mask or unmask the text
// and release the handle on return. Every registry path is built from one process-wide key string
// that has no lock, so it has to be set before the first access. A rule's program path serves
// directly as the value name, which works because value names, unlike key names, may contain
// backslashes.
constexpr wchar_t kRulesKey[] = L"Rules";
constexpr wchar_t kRemovedRulesKey[] = L"Rules\\Removed";
constexpr wchar_t kSettingsKey[] = L"Settings";

std::wstring& CurrentProductKey() {
  static std::wstring key = kDialWardProductKey;
  return key;
}

// The open status is not returned: after a failure the handle stays empty, and callers must test
// it before use.
ScopedKey OpenForReading(const wchar_t* subkey) {
  ScopedKey key;
  RegOpenKeyExW(HKEY_LOCAL_MACHINE, ProductSubkey(subkey).c_str(), 0, KEY_QUERY_VALUE, key.Receive());
  return key;
}

// Creating rather than opening lets the first write succeed before the subkey exists; missing
// parent keys are created too.
ScopedKey OpenForWriting(const wchar_t* subkey, REGSAM access) {
  ScopedKey key;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, ProductSubkey(subkey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                  nullptr, key.Receive(), nullptr);
  return key;
}

std::wstring ReadMasked(const wchar_t* subkey, const std::wstring& name) {
  ScopedKey key = OpenForReading(subkey);
  if (!key) return {};
  // The same MaskText call serves reading and writing, so the masking must remain its own inverse.
  return MaskText(ReadBinaryUnits(key.Get(), name.c_str()));
}

void WriteMasked(const wchar_t* subkey, const std::wstring& name, const std::wstring& text) {
  ScopedKey key = OpenForWriting(subkey, KEY_SET_VALUE);
  if (key) WriteBinaryUnits(key.Get(), name.c_str(), MaskText(text));
}

// Opens without creating, so deleting from a missing subkey leaves no empty key behind.
void DeleteValue(const wchar_t* subkey, const std::wstring& name) {
  ScopedKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ProductSubkey(subkey).c_str(), 0, KEY_SET_VALUE, key.Receive()) ==
      ERROR_SUCCESS) {
    RegDeleteValueW(key.Get(), name.c_str());
  }
}

// The text must not be empty, since front and back need a character; ReadSetting tests that first.
bool IsBarDelimited(const std::wstring& text) { return text.front() == L'|' && text.back() == L'|'; }

}  // namespace

void SetProductKey(const std::wstring& productKey) { CurrentProductKey() = productKey; }
const std::wstring& ProductKey() { return CurrentProductKey(); }

std::wstring ProductSubkey(const std::wstring& subkey) {
  std::wstring path = CurrentProductKey();
  while (!path.empty() && path.front() == L'\\') path.erase(path.begin());
  // With product key "\A\B", subkey "Rules" gives "A\B\Rules" and an empty subkey gives "A\B".
  if (!subkey.empty()) {
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    path += subkey;
  }
  return path;
}

std::wstring ReadRuleText(const std::wstring& path) { return ReadMasked(kRulesKey, path); }
std::wstring ReadRemovedRuleText(const std::wstring& path) { return ReadMasked(kRemovedRulesKey, path); }
void WriteRuleText(const std::wstring& path, const std::wstring& text) { WriteMasked(kRulesKey, path, text); }
void WriteRemovedRuleText(const std::wstring& path, const std::wstring& text) {
  WriteMasked(kRemovedRulesKey, path, text);
}
void DeleteRuleValue(const std::wstring& path) { DeleteValue(kRulesKey, path); }
void DeleteRemovedRuleValue(const std::wstring& path) { DeleteValue(kRemovedRulesKey, path); }

std::wstring ReadSetting(const std::wstring& name) {
  ScopedKey key = OpenForReading(kSettingsKey);
  if (!key) return {};
  const std::wstring text = MaskText(ReadBinaryUnits(key.Get(), name.c_str()));
  // Empty text returns here, so reading an absent setting writes nothing. "|a|b|" passes, while
  // "a|b" goes on to be cleared.
  if (text.empty() || IsBarDelimited(text)) return text;
  // A value some other writer left malformed is cleared, so every reader sees the same empty list.
  WriteMasked(kSettingsKey, name, {});
  return {};
}

void WriteSetting(const std::wstring& name, const std::wstring& text) { WriteMasked(kSettingsKey, name, text); }

}  // namespace dw
