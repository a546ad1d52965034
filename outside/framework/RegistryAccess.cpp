// vtframe.dll: registry values through the service or directly; see RegistryAccess.h.
#include "RegistryAccess.h"

#include <vector>

#include "Handle.h"
#include "MachineKey.h"
#include "RegistryText.h"
#include "ServiceClient.h"
#include "WireValues.h"

namespace dw::framework {
namespace {

// Registry limits: key paths of at most 255 units per level, value names of at most 16383.
constexpr size_t kMaxKeyPath = 32767;
constexpr size_t kMaxValueName = 16383;

// Rejects an embedded null because the registry calls take c_str(): the path would be cut there
// and a different key opened.
bool ValidKey(const std::wstring& key) {
  return key.size() <= kMaxKeyPath && key.find(L'\0') == std::wstring::npos;
}
// The same null check as for keys, as a cut name would address another value. An empty name passes
// and stands for the key's default value.
bool ValidName(const std::wstring& name) {
  return name.size() <= kMaxValueName && name.find(L'\0') == std::wstring::npos;
}

// The path as the registry functions take it: relative to the root.
std::wstring Relative(const std::wstring& key) {
  // "\Software\Demo" becomes "Software\Demo". A path that is empty or holds only backslashes
  // becomes empty, which stands for the root itself.
  const size_t start = key.find_first_not_of(L'\\');
  return start == std::wstring::npos ? std::wstring() : key.substr(start);
}

// HKEY_LOCAL_MACHINE is the one root whose requests are offered to the service first; the others
// skip straight to the direct calls below.
bool ThroughService(HKEY root) { return root == HKEY_LOCAL_MACHINE; }

// Whether the bar-delimited list of value names holds `name` (registry names ignore case).
bool ListsName(const std::wstring& list, const std::wstring& name) {
  for (size_t start = 1; start < list.size();) {
    const size_t end = list.find(L'|', start);
    if (end == std::wstring::npos) break;
    if (end - start == name.size() && _wcsnicmp(list.c_str() + start, name.c_str(), name.size()) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::wstring RootText(HKEY root) {
  // Undoes the sign extension made by PredefinedRoot: HKEY_LOCAL_MACHINE, 0xFFFFFFFF80000002 as a
  // 64-bit handle, is cut to 0x80000002 and sent as "2147483650".
  return DecimalText(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(root)));
}

ScopedKey OpenKey(HKEY root, const std::wstring& key, REGSAM access) {
  ScopedKey opened;
  // The status is dropped, so callers must test the returned handle before using it.
  RegOpenKeyExW(root, Relative(key).c_str(), 0, access, opened.Receive());
  return opened;
}

ScopedKey CreateKey(HKEY root, const std::wstring& key, REGSAM access) {
  ScopedKey created;
  // Opens the key when it exists and otherwise creates it with its missing parents, so only the
  // write functions use this; reads and deletes go through OpenKey and leave no empty keys behind.
  RegCreateKeyExW(root, Relative(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                  created.Receive(), nullptr);
  return created;
}

std::wstring DirectValueNames(HKEY root, const std::wstring& key) {
  ScopedKey opened = OpenKey(root, key, KEY_QUERY_VALUE);
  if (!opened) return {};
  DWORD count = 0;
  DWORD longest = 0;
  if (RegQueryInfoKeyW(opened.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longest, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS) {
    return {};
  }
  std::wstring list;
  // The reported longest name does not count its terminator, so a longest name of 5 units gets a
  // buffer of 7.
  std::vector<wchar_t> name(longest + 2);
  for (DWORD index = 0;; ++index) {
    // Set anew on each pass because RegEnumValueW uses it both ways: buffer size with terminator
    // going in, name length without terminator coming out.
    DWORD length = static_cast<DWORD>(name.size());
    const LONG status = RegEnumValueW(opened.Get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_MORE_DATA) {
      // A longer name can be added after the size was queried. The buffer doubles and the same
      // index is tried again; at index 0 the decrement wraps around and the loop's increment
      // brings it back to 0.
      name.resize(name.size() * 2);
      --index;
      continue;
    }
    if (status != ERROR_SUCCESS) break;
    list += L'|';
    list.append(name.data(), length);
  }
  // Names A and B give "|A|B" in the loop and "|A|B|" here. A key with only its unnamed default
  // value gives "||", which stays distinct from the empty text for no values.
  return list.empty() ? list : list + L'|';
}

}  // namespace

std::optional<HKEY> PredefinedRoot(uint32_t root) {
  switch (root) {
    case 0x80000000u:
    case 0x80000001u:
    case 0x80000002u:
    case 0x80000003u:
    case 0x80000005u:
      // The predefined roots are negative 32-bit numbers, sign-extended into a 64-bit handle.
      return reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(root)));
    default:
      return std::nullopt;
  }
}

std::wstring ReadMaskedText(const std::wstring& key, const std::wstring& name) {
  if (!ValidKey(key) || !ValidName(name)) return {};
  // MaskText also unmasks, so the stored units pass through the same function on both routes. A
  // reply that is present but empty still counts as the answer; only a missing one leads to the
  // direct read.
  if (const auto units = ServiceClient::Instance().Request(Command::ReadBinary, {key, name})) return MaskText(*units);
  ScopedKey opened = OpenKey(HKEY_LOCAL_MACHINE, key, KEY_QUERY_VALUE);
  return opened ? MaskText(ReadBinaryUnits(opened.Get(), name.c_str())) : std::wstring();
}

bool WriteMaskedText(const std::wstring& key, const std::wstring& name, const std::wstring& text) {
  if (!ValidKey(key) || !ValidName(name)) return false;
  const std::wstring masked = MaskText(text);
  // A text too long for one message, like an unreachable service, leaves the registry to this
  // process's own rights.
  if (ServiceClient::Instance().Request(Command::WriteBinary, {key, name, masked})) {
    // The service's reply does not say whether it stored the value (it refuses callers that may not
    // write there, and the registry may refuse it): reading the value back does.
    const auto stored = ServiceClient::Instance().Request(Command::ReadBinary, {key, name});
    if (stored) return *stored == masked;
  }
  ScopedKey created = CreateKey(HKEY_LOCAL_MACHINE, key, KEY_SET_VALUE);
  return created && WriteBinaryUnits(created.Get(), name.c_str(), masked);
}

std::wstring ReadString(HKEY root, const std::wstring& key, const std::wstring& name) {
  if (!ValidKey(key) || !ValidName(name)) return {};
  if (ThroughService(root)) {
    if (const auto text = ServiceClient::Instance().Request(Command::ReadString, {RootText(root), key, name})) {
      return *text;
    }
  }
  ScopedKey opened = OpenKey(root, key, KEY_QUERY_VALUE);
  return opened ? ReadStringValue(opened.Get(), name.c_str()) : std::wstring();
}

bool WriteString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text) {
  // A REG_SZ text ends at its first null, so a text containing one could not be read back whole.
  if (!ValidKey(key) || !ValidName(name) || text.find(L'\0') != std::wstring::npos) return false;
  if (ThroughService(root) &&
      ServiceClient::Instance().Request(Command::WriteString, {RootText(root), key, name, text})) {
    // The service does not say whether the write succeeded; reading the value back does.
    const auto stored = ServiceClient::Instance().Request(Command::ReadString, {RootText(root), key, name});
    // Without a reply to the read-back the outcome is unknown, and the value is written directly;
    // repeating the same write does no harm.
    if (stored) return *stored == text;
  }
  ScopedKey created = CreateKey(root, key, KEY_SET_VALUE);
  if (!created) return false;
  // The size is in bytes and includes the terminator: "abc" is stored as (3 + 1) * 2 = 8 bytes.
  return RegSetValueExW(created.Get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool DeleteValue(HKEY root, const std::wstring& key, const std::wstring& name) {
  if (!ValidKey(key) || !ValidName(name)) return false;
  if (ThroughService(root) && ServiceClient::Instance().Request(Command::DeleteValue, {RootText(root), key, name})) {
    // As with writes, the value being gone afterwards is what says the deletion happened.
    const auto names = ServiceClient::Instance().Request(Command::ListValues, {RootText(root), key});
    if (names) return !ListsName(*names, name);
  }
  ScopedKey opened = OpenKey(root, key, KEY_SET_VALUE);
  if (!opened) return true;  // no key, no value
  const LONG status = RegDeleteValueW(opened.Get(), name.c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

std::wstring ListValueNames(HKEY root, const std::wstring& key) {
  if (!ValidKey(key)) return {};
  if (ThroughService(root)) {
    if (const auto list = ServiceClient::Instance().Request(Command::ListValues, {RootText(root), key})) return *list;
  }
  return DirectValueNames(root, key);
}

}  // namespace dw::framework
