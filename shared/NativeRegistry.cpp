// Machine registry values through ntdll; see NativeRegistry.h.
#include "NativeRegistry.h"

#include <winternl.h>

#include <cstring>

#include "PsAPIVista.h"

namespace dw {
namespace {

constexpr int kKeyValuePartialInformation = 2;
constexpr ULONG kCaseInsensitive = 0x40;  // OBJ_CASE_INSENSITIVE
constexpr size_t kMaxPathUnits = 512;
constexpr wchar_t kMachineRoot[] = L"\\Registry\\Machine\\";

struct PartialValue {  // KEY_VALUE_PARTIAL_INFORMATION, with room for the data
  ULONG titleIndex;
  ULONG type;
  ULONG dataLength;
  BYTE data[1024];
};

using NtOpenKeyFn = LONG(NTAPI*)(HANDLE* key, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes);
using NtQueryValueKeyFn = LONG(NTAPI*)(HANDLE key, UNICODE_STRING* name, int informationClass, void* information,
                                       ULONG length, ULONG* resultLength);
using NtCloseFn = LONG(NTAPI*)(HANDLE handle);

template <typename Function>
Function NtdllExport(const char* name) {
  return BindProc<Function>(GetModuleHandleW(L"ntdll.dll"), name);
}

size_t Length(const wchar_t* text) {
  size_t n = 0;
  while (text[n] != L'\0') ++n;
  return n;
}

UNICODE_STRING Counted(wchar_t* text, size_t length) {
  UNICODE_STRING counted;
  counted.Length = static_cast<USHORT>(length * sizeof(wchar_t));
  counted.MaximumLength = counted.Length;
  counted.Buffer = text;
  return counted;
}

}  // namespace

bool ReadMachineText(const wchar_t* subkey, const wchar_t* name, wchar_t* out, size_t capacity) noexcept {
  if (capacity == 0) return false;
  out[0] = L'\0';
  static const auto openKey = NtdllExport<NtOpenKeyFn>("NtOpenKey");
  static const auto queryValue = NtdllExport<NtQueryValueKeyFn>("NtQueryValueKey");
  static const auto close = NtdllExport<NtCloseFn>("NtClose");
  if (openKey == nullptr || queryValue == nullptr || close == nullptr) return false;  // the 9x family

  wchar_t path[kMaxPathUnits];
  const size_t rootLength = Length(kMachineRoot);
  size_t subkeyLength = Length(subkey);
  while (subkeyLength > 0 && subkey[subkeyLength - 1] == L'\\') --subkeyLength;
  if (rootLength + subkeyLength >= kMaxPathUnits) return false;
  std::memcpy(path, kMachineRoot, rootLength * sizeof(wchar_t));
  std::memcpy(path + rootLength, subkey, subkeyLength * sizeof(wchar_t));
  UNICODE_STRING keyName = Counted(path, rootLength + subkeyLength);
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof(attributes);
  attributes.ObjectName = &keyName;
  attributes.Attributes = kCaseInsensitive;
  HANDLE key = nullptr;
  // A 32-bit process on 64-bit Windows reads the 64-bit view, as 64-bit processes do, so that both
  // read the same values (the machine key names the event queue that both kinds of process ask).
  // Systems that do not know the flag refuse it: they have one view only.
  if (openKey(&key, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &attributes) < 0 &&
      openKey(&key, KEY_QUERY_VALUE, &attributes) < 0) {
    return false;
  }

  wchar_t valueText[kMaxPathUnits];
  const size_t nameLength = Length(name);
  if (nameLength >= kMaxPathUnits) {
    close(key);
    return false;
  }
  std::memcpy(valueText, name, nameLength * sizeof(wchar_t));
  UNICODE_STRING valueName = Counted(valueText, nameLength);
  PartialValue value;
  ULONG returned = 0;
  const LONG status = queryValue(key, &valueName, kKeyValuePartialInformation, &value, sizeof(value), &returned);
  close(key);
  if (status < 0 || (value.type != REG_SZ && value.type != REG_EXPAND_SZ) || value.dataLength > sizeof(value.data)) {
    return false;
  }
  const size_t stored = value.dataLength / sizeof(wchar_t);
  const auto* text = reinterpret_cast<const wchar_t*>(value.data);
  // Stored strings need not be terminated; the text ends at the first terminator when there is one.
  size_t units = 0;
  while (units < stored && text[units] != L'\0') ++units;
  if (units + 1 > capacity) return false;
  std::memcpy(out, text, units * sizeof(wchar_t));
  out[units] = L'\0';
  return true;
}

}  // namespace dw
