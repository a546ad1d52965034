// The event name table and the text routines over bar-delimited lists; see BehaviorEvents.h.
#include "BehaviorEvents.h"

#include <windows.h>
// RtlGenRandom, the system's random bytes, exported by advapi32 as SystemFunction036.
#include <ntsecapi.h>

#include <climits>
#include <cwchar>

namespace dw {
namespace {

constexpr const wchar_t* kEventNames[kNamedEventCount] = {
    L"ID_WORM",    L"ID_DIALER",        L"ID_BACKDOOR", L"ID_HIJACKER", L"ID_INJECT",
    L"ID_DOWNLOADER", L"ID_SPYWARE",    L"ID_SERVICE",  L"ID_KEYLOGGER", L"ID_STARTUP",
    L"ID_HIDDENINSTALL", L"ID_VIRUS",   L"ID_HOSTS",    L"ID_ROOTKIT",  L"ID_BROWSERSETTINGS",
    L"ID_DEBUGGER", L"ID_REMOTECONTROL",
};

// Process events carry names too, but outside the table's numbering.
struct ProcessEventName {
  int number;
  const wchar_t* name;
};
constexpr ProcessEventName kProcessEventNames[] = {
    {ID_NEWPROCESS, L"ID_NEWPROCESS"},
    {ID_OPENPROCESS, L"ID_OPENPROCESS"},
    {ID_PARANOID, L"ID_PARANOID"},
};

constexpr std::wstring_view kBlockSuffix = L"_BLOCK";

std::wstring NameOfKind(const wchar_t* name, ListKind kind) {
  std::wstring text = name;
  if (kind == ListKind::Blocked) text += kBlockSuffix;
  return text;
}

}  // namespace

std::wstring EventName(int event) {
  if (event >= 0 && event < kNamedEventCount) return kEventNames[event];
  for (const auto& entry : kProcessEventNames) {
    if (entry.number == event) return entry.name;
  }
  return {};
}

std::wstring NextField(std::wstring& text) {
  const size_t first = text.find(L'|');
  if (first == std::wstring::npos) {
    text.clear();
    return {};
  }
  text.erase(0, first + 1);
  const size_t next = text.find(L'|');
  if (next == std::wstring::npos) return {};
  return text.substr(0, next);
}

std::wstring NamesToNumbers(const std::wstring& text, ListKind kind) {
  // A list shown as "Unknown ID (...)" already holds numbers: hand back what is in the brackets.
  if (text.find(L"Unknown ID") != std::wstring::npos) {
    const size_t open = text.find(L'(');
    std::wstring raw = text.substr(open == std::wstring::npos ? 0 : open + 1);
    if (!raw.empty()) raw.pop_back();
    return raw;
  }
  if (text.empty()) return {};

  std::wstring walk = text;
  if (walk.front() != L'|') walk.insert(walk.begin(), L'|');
  if (walk.back() != L'|') walk.push_back(L'|');

  std::wstring numbers;
  ForEachField(walk, [&](const std::wstring& field) {
    if (field.rfind(L"ID_", 0) != 0) return;
    for (int n = 0; n < kNamedEventCount; ++n) {
      if (field == NameOfKind(kEventNames[n], kind)) {
        numbers += std::to_wstring(n) + L'|';
        return;
      }
    }
    for (const auto& entry : kProcessEventNames) {
      if (field == NameOfKind(entry.name, kind)) {
        numbers += std::to_wstring(entry.number) + L'|';
        return;
      }
    }
  });
  if (!numbers.empty()) numbers.pop_back();
  return numbers;
}

std::wstring NumbersToNames(const std::wstring& numbers, ListKind kind) {
  if (numbers.empty()) return {};
  std::wstring names;
  bool allNumbers = true;
  ForEachField(L"|" + numbers + L"|", [&](const std::wstring& field) {
    if (!allNumbers) return;
    const std::optional<int> number = ParseDecimal(field);
    if (!number) {
      allNumbers = false;
      return;
    }
    // Numbers without a name in rule texts (248 to 250 and unknown ones) are left out.
    const std::wstring name = EventName(*number);
    if (!name.empty()) names += NameOfKind(name.c_str(), kind) + L'|';
  });
  return allNumbers ? names : std::wstring();
}

std::optional<int> ParseDecimal(std::wstring_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  if (i == text.size()) return std::nullopt;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
    value = value * 10 + (text[i] - L'0');
    if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return std::nullopt;
  return static_cast<int>(value);
}

// A random (version 4) GUID in the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", as
// CoCreateGuid and StringFromGUID2 make it, from the system's random bytes: the COM library
// would cost every program that stores a rule its load (under Wine about a megabyte of the
// guard's memory in a 32-bit process, where it cannot sit at its own address).
std::wstring NewGuidText() {
  GUID guid{};
  if (!RtlGenRandom(&guid, sizeof(guid))) return {};
  guid.Data3 = static_cast<unsigned short>((guid.Data3 & 0x0FFF) | 0x4000);
  guid.Data4[0] = static_cast<unsigned char>((guid.Data4[0] & 0x3F) | 0x80);
  wchar_t text[40] = {};
  const int length = swprintf(text, 40, L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                              static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                              guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                              guid.Data4[6], guid.Data4[7]);
  return length == 38 ? std::wstring(text) : std::wstring();
}

}  // namespace dw
