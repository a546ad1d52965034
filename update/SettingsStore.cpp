// The update library's settings; see SettingsStore.h.
#include "SettingsStore.h"

#include <windows.h>

#include "Handle.h"
#include "MachineKey.h"
#include "RegistryText.h"
#include "RegistryTree.h"

namespace dw::update {
namespace {

// Reads and writes the settings either in the configuration file or in the registry, as Portable()
// decides on each call. In the registry each store is a subkey with its values masked; in the file
// a value is found by its name alone, whichever store was asked for. The language and the removal
// of the versions go to the registry in both cases. The mutex guards only the key's text, so the
// methods work on a copy taken through RegistryKey().
const wchar_t* StoreName(Store store) {
  switch (store) {
    case Store::Settings: return L"Settings";
    case Store::News: return L"News";
    case Store::Versions: return L"Versions";
    case Store::Policies: return L"Policies";
  }
  return L"Settings";
}

std::wstring WithoutLeadingBackslashes(std::wstring path) {
  // Registry functions want a path without a leading backslash: "\Software\X" becomes
  // "Software\X". A text of backslashes alone becomes empty, because erase then gets npos as its
  // count.
  path.erase(0, path.find_first_not_of(L'\\'));
  return path;
}

// A lone "|" passes too, being its own first and last character.
bool IsFramed(const std::wstring& text) { return text.size() >= 1 && text.front() == L'|' && text.back() == L'|'; }

std::wstring Trimmed(const std::wstring& text) {
  const auto first = text.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return {};
  return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

}  // namespace

TSettingsStore::TSettingsStore(TConfigINI& config) : config_(config) {}

void TSettingsStore::SetRegistryKey(const std::wstring& key) {
  std::lock_guard guard(lock_);
  key_ = key;
}

std::wstring TSettingsStore::RegistryKey() const {
  std::lock_guard guard(lock_);
  return key_;
}

std::wstring TSettingsStore::Subkey(Store store) const {
  // Goes through RegistryKey(), which takes the lock; calling this with lock_ held would block, as
  // the mutex is not recursive.
  return WithoutLeadingBackslashes(RegistryKey()) + L"\\" + StoreName(store);
}

std::wstring TSettingsStore::Read(Store store, const std::wstring& name) {
  std::wstring text;
  if (Portable()) {
    text = config_.Read(name);
  } else {
    ScopedKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Subkey(store).c_str(), 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) {
      return {};
    }
    // Write puts the text through the same MaskText, so masking twice has to give the text back.
    text = MaskText(ReadBinaryUnits(key.Get(), name.c_str()));
  }
  if (store != Store::Settings || text.empty() || IsFramed(text)) return text;
  // A value stored in a foreign form is removed, so that every reader sees no value.
  if (Portable()) {
    config_.Write(name, L"");
  } else {
    ScopedKey key;
    // Opened again for writing only here, so that plain reading needs no write access. If the key
    // cannot be opened, the value stays but still reads as empty.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Subkey(store).c_str(), 0, KEY_SET_VALUE, key.Receive()) == ERROR_SUCCESS) {
      RegDeleteValueW(key.Get(), name.c_str());
    }
  }
  return {};
}

bool TSettingsStore::Write(Store store, const std::wstring& name, const std::wstring& text) {
  if (Portable()) return config_.Write(name, text);
  ScopedKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Subkey(store).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                      nullptr, key.Receive(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  return WriteBinaryUnits(key.Get(), name.c_str(), MaskText(text));
}

bool TSettingsStore::DeleteVersions() {
  const LONG status = DeleteKeyTree(HKEY_LOCAL_MACHINE, Subkey(Store::Versions));
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

std::wstring TSettingsStore::Language() const {
  std::wstring code;
  const std::wstring root = WithoutLeadingBackslashes(RegistryKey());
  ScopedKey key;
  // An empty path would open HKEY_LOCAL_MACHINE itself, so it is ruled out first.
  if (!root.empty() &&
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, root.c_str(), 0, KEY_QUERY_VALUE, key.Receive()) == ERROR_SUCCESS) {
    code = Trimmed(ReadStringValue(key.Get(), L"Language"));
  }
  return code.empty() ? L"en-us" : code;
}

bool TSettingsStore::SetLanguage(const std::wstring& code) {
  const std::wstring root = WithoutLeadingBackslashes(RegistryKey());
  if (root.empty()) return true;
  ScopedKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, root.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                      key.Receive(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // REG_SZ data includes the terminator: "en-us" is 6 units, 12 bytes.
  const auto bytes = static_cast<DWORD>((code.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key.Get(), L"Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(code.c_str()), bytes) ==
         ERROR_SUCCESS;
}

}  // namespace dw::update
