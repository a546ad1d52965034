// Hooks on registry values: autostart, browser and debugger locations ask before a value changes.
#include <windows.h>

#include "Asking.h"
#include "HookTargets.h"
#include "ProtectedPlaces.h"
#include "UnloadAgent.h"

namespace dw::hook {
namespace {

constexpr LONG kAccessDenied = static_cast<LONG>(0xC0000022);

// The counted string of the native API.
struct CountedString {
  USHORT length;  // bytes
  USHORT maximumLength;
  const wchar_t* buffer;
};

using NtSetValueKeyFn = LONG(NTAPI*)(HANDLE, const CountedString*, ULONG, ULONG, const void*, ULONG);
using NtDeleteValueKeyFn = LONG(NTAPI*)(HANDLE, const CountedString*);

NtSetValueKeyFn TrueNtSetValueKey = nullptr;
NtDeleteValueKeyFn TrueNtDeleteValueKey = nullptr;

// A lower-case copy of a value name; names longer than the inline room take a heap block.
class ValueName {
 public:
  explicit ValueName(const CountedString* name) {
    if (name == nullptr || name->buffer == nullptr || name->length == 0) return;
    const size_t length = name->length / sizeof(wchar_t);
    wchar_t* text = small_;
    if (length > kSmall) {
      large_ = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, length * sizeof(wchar_t)));
      if (large_ == nullptr) return;
      text = large_;
    }
    for (size_t i = 0; i < length; ++i) text[i] = name->buffer[i];
    LowerCase(text, length);
    text_ = std::wstring_view(text, length);
  }
  ~ValueName() {
    if (large_ != nullptr) HeapFree(GetProcessHeap(), 0, large_);
  }
  ValueName(const ValueName&) = delete;
  ValueName& operator=(const ValueName&) = delete;
  std::wstring_view Text() const { return text_; }

 private:
  static constexpr size_t kSmall = 260;
  wchar_t small_[kSmall];
  wchar_t* large_ = nullptr;
  std::wstring_view text_;
};

// One debug line per matched rule, for whoever watches the debugger output.
void WriteDebugLine(std::wstring_view key, std::wstring_view value, bool deleting) {
  const std::wstring_view executable = Places().Paths().executable;
  const size_t capacity = key.size() + value.size() + executable.size() + 96;
  auto* line = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, capacity * sizeof(wchar_t)));
  if (line == nullptr) return;
  FormatValueLine(line, capacity, GetCurrentProcessId(), executable, key, value, deleting);
  const DWORD error = GetLastError();
  OutputDebugStringW(line);
  SetLastError(error);
  HeapFree(GetProcessHeap(), 0, line);
}

bool ValueChangeAllowed(HANDLE key, const CountedString* name, bool deleting) {
  const HookScope scope(HookStage::Checking);
  if (!scope.Entered()) return true;
  HandlePath path;
  if (!path.QueryKey(key)) return true;
  const ValueName value(name);
  const PlaceMatches matches = Places().MatchValue(path.Text(), value.Text(), deleting);
  for (size_t i = 0; i < matches.count; ++i) {
    WriteDebugLine(path.Text(), value.Text(), deleting);
    if (!AskWithMode(matches.items[i].mode, matches.items[i].event)) return false;
  }
  return true;
}

LONG NTAPI DetourNtSetValueKey(HANDLE key, const CountedString* name, ULONG titleIndex, ULONG type, const void* data,
                               ULONG size) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (!ValueChangeAllowed(key, name, false)) return kAccessDenied;
  return TrueNtSetValueKey(key, name, titleIndex, type, data, size);
}

LONG NTAPI DetourNtDeleteValueKey(HANDLE key, const CountedString* name) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (!ValueChangeAllowed(key, name, true)) return kAccessDenied;
  return TrueNtDeleteValueKey(key, name);
}

}  // namespace

void AddRegistryHooks(HookPlan& plan, bool windows9x) noexcept {
  if (windows9x) return;  // the 9x family has no native API to hook
  AddHook(plan, L"ntdll.dll", "NtSetValueKey", &DetourNtSetValueKey, TrueNtSetValueKey);
  AddHook(plan, L"ntdll.dll", "NtDeleteValueKey", &DetourNtDeleteValueKey, TrueNtDeleteValueKey);
}

}  // namespace dw::hook
