// The configuration file of a portable installation; see ConfigIni.h.
#include "ConfigIni.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <optional>
#include <string_view>
#include <vector>

#include "BehaviorEvents.h"
#include "Handle.h"

namespace dw::update {
namespace {

enum class Kind {
  Integer,        // a number; one that does not parse is stored as 0
  StrictInteger,  // a number; one that does not parse ends the value's write
  Text,
  Marker,  // true when the value holds the marker
};

struct MappedKey {
  const wchar_t* Key;
  Kind Type;
  const wchar_t* Marker = nullptr;
};

struct Mapping {
  const wchar_t* Name;  // the settings name, which is also the section's
  std::vector<MappedKey> Keys;
};

const std::vector<Mapping>& Mappings() {
  static const std::vector<Mapping> mappings = [] {
    const std::vector<MappedKey> news = {{L"News", Kind::Text}, {L"Link", Kind::Text}, {L"Date", Kind::Integer}};
    std::vector<Mapping> list = {
        {L"Position",
         {{L"Length", Kind::Integer}, {L"Flags", Kind::Integer}, {L"ShowCmd", Kind::Integer},
          {L"ptMinPositionX", Kind::Integer}, {L"ptMinPositionY", Kind::Integer}, {L"ptMaxPositionX", Kind::Integer},
          {L"ptMaxPositionY", Kind::Integer}, {L"rcNormalPositionLeft", Kind::Integer},
          {L"rcNormalPositionTop", Kind::Integer}, {L"rcNormalPositionRight", Kind::Integer},
          {L"rcNormalPositionBottom", Kind::Integer}, {L"rcNormalPositionTopLeftX", Kind::Integer},
          {L"rcNormalPositionTopLeftY", Kind::Integer}, {L"rcNormalPositionBottomRightX", Kind::Integer},
          {L"rcNormalPositionBottomRightY", Kind::Integer}}},
        {L"Connection",
         {{L"UseProxyServer", Kind::Marker, L"ID_PROXY"}, {L"Authentication", Kind::Marker, L"ID_AUTHENTICATION"},
          {L"Server", Kind::Text}, {L"Port", Kind::Integer}, {L"UserName", Kind::Text}, {L"Password", Kind::Text},
          {L"Basic", Kind::Marker, L"ID_BASIC"}}},
        {L"Download",
         {{L"Languages", Kind::Marker, L"ID_LANGUAGES"}, {L"Help", Kind::Marker, L"ID_HELP"},
          {L"Beta", Kind::Marker, L"ID_BETAS"}, {L"SubmitMalwareNames", Kind::Marker, L"ID_SUBMITNAMES"},
          {L"SuiteNetwork", Kind::Marker, L"ID_SUBMITFILES"}}},
        {L"InfoBox",
         {{L"MessageDelay", Kind::Integer}, {L"News", Kind::Marker, L"ID_NEWS"},
          {L"UpdateStatus", Kind::Marker, L"ID_UPDATE"}, {L"RestartRequests", Kind::Marker, L"ID_RESTART"}}},
        {L"Submit", {{L"News", Kind::Text}, {L"Link", Kind::Text}, {L"Date", Kind::Text}}},
        {L"News1", news}, {L"News2", news}, {L"News3", news}, {L"News4", news}, {L"News5", news},
        {L"Account", {{L"User", Kind::Text}, {L"Pasword", Kind::Text}}},
        {L"LastScan", {{L"Date", Kind::Integer}, {L"DetectedCount", Kind::Integer}}},
        {L"LastUpdated", {{L"Date", Kind::StrictInteger}}},
        {L"TimeDelta", {{L"TimeShift", Kind::StrictInteger}}},
        {L"News", {{L"LastNews", Kind::Text}}},
    };
    return list;
  }();
  return mappings;
}

const Mapping* MappingOf(const std::wstring& name) {
  for (const auto& mapping : Mappings()) {
    if (_wcsicmp(mapping.Name, name.c_str()) == 0) return &mapping;
  }
  return nullptr;
}

constexpr wchar_t kGeneral[] = L"General";
constexpr wchar_t kWhiteList[] = L"WhiteList";
constexpr wchar_t kFilterList[] = L"FilterList";
// The file is outside input: a section or value longer than this is read only this far.
constexpr DWORD kMaxReadUnits = 1 << 20;

std::optional<int64_t> ParseNumber(const std::wstring& text) {
  if (text.empty()) return std::nullopt;
  wchar_t* end = nullptr;
  errno = 0;
  const long long value = wcstoll(text.c_str(), &end, 10);
  if (errno != 0 || !end || *end != 0) return std::nullopt;
  return value;
}

std::wstring Trimmed(std::wstring_view text) {
  const auto first = text.find_first_not_of(L" \t");
  if (first == std::wstring_view::npos) return {};
  const auto last = text.find_last_not_of(L" \t");
  return std::wstring(text.substr(first, last - first + 1));
}

// A profile read that grows its buffer until the text fits (or the bound is reached).
template <typename Read>
std::wstring ReadGrowing(Read&& read, DWORD terminators) {
  for (DWORD size = 4096;; size *= 4) {
    std::wstring buffer(size, L'\0');
    const DWORD length = read(buffer.data(), size);
    if (length + terminators < size || size >= kMaxReadUnits) {
      buffer.resize(std::min(length, size));
      return buffer;
    }
  }
}

class IniFile {
 public:
  explicit IniFile(const std::wstring& path) : path_(path) {}

  std::wstring String(const wchar_t* section, const wchar_t* key) const {
    return ReadGrowing([&](wchar_t* buffer, DWORD size) {
      return GetPrivateProfileStringW(section, key, L"", buffer, size, path_.c_str());
    }, 1);
  }
  void Write(const wchar_t* section, const wchar_t* key, const std::wstring& value) const {
    if (!WritePrivateProfileStringW(section, key, value.c_str(), path_.c_str())) failed_ = true;
  }
  void Delete(const wchar_t* section, const wchar_t* key) const {
    if (!WritePrivateProfileStringW(section, key, nullptr, path_.c_str())) failed_ = true;
  }
  // Whether a write or deletion was refused (a read-only file, a folder the user may not write).
  bool Failed() const { return failed_; }
  // "key=value" lines of a section, in file order.
  std::vector<std::wstring> Lines(const wchar_t* section) const {
    return Split(ReadGrowing([&](wchar_t* buffer, DWORD size) {
      return GetPrivateProfileSectionW(section, buffer, size, path_.c_str());
    }, 2));
  }
  std::vector<std::wstring> Sections() const {
    return Split(ReadGrowing([&](wchar_t* buffer, DWORD size) {
      return GetPrivateProfileSectionNamesW(buffer, size, path_.c_str());
    }, 2));
  }

 private:
  static std::vector<std::wstring> Split(const std::wstring& block) {
    std::vector<std::wstring> items;
    for (size_t start = 0; start < block.size();) {
      const size_t end = block.find(L'\0', start);
      const size_t stop = end == std::wstring::npos ? block.size() : end;
      if (stop > start) items.emplace_back(block, start, stop - start);
      start = stop + 1;
    }
    return items;
  }

  std::wstring path_;
  mutable bool failed_ = false;
};

// A new file starts with the UTF-16 byte order mark, so that the profile functions keep it Unicode.
bool CreateUnicodeFile(const std::wstring& path) {
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  const unsigned char bom[] = {0xFF, 0xFE};
  DWORD written = 0;
  return WriteFile(file.Get(), bom, sizeof(bom), &written, nullptr) && written == sizeof(bom);
}

void WriteMapped(const IniFile& ini, const Mapping& mapping, std::wstring remaining) {
  for (const auto& key : mapping.Keys) {
    if (key.Type == Kind::Marker) {
      const std::wstring marker = key.Marker;
      const bool on = remaining.find(marker) != std::wstring::npos;
      ini.Write(mapping.Name, key.Key, on ? L"1" : L"0");
      if (on) {
        const std::wstring field = marker + L"|";
        for (size_t at; (at = remaining.find(field)) != std::wstring::npos;) remaining.erase(at, field.size());
      } else if (remaining.size() >= 2 && remaining[0] == L'|' && remaining[1] == L'|') {
        // An empty field: its bar is dropped. A value that lists only the markers it holds (the
        // download options) has none, and dropping a character there would cut the next marker.
        remaining.erase(0, 1);
      }
      continue;
    }
    const std::wstring field = NextField(remaining);
    if (field.empty()) {
      ini.Delete(mapping.Name, key.Key);
      continue;
    }
    if (key.Type == Kind::Text) {
      ini.Write(mapping.Name, key.Key, field);
      continue;
    }
    const auto number = ParseNumber(field);
    if (!number && key.Type == Kind::StrictInteger) return;
    ini.Write(mapping.Name, key.Key, std::to_wstring(number.value_or(0)));
  }
}

std::wstring ReadMapped(const IniFile& ini, const Mapping& mapping) {
  std::wstring value;
  for (size_t i = 0; i < mapping.Keys.size(); ++i) {
    const auto& key = mapping.Keys[i];
    value += L'|';
    if (key.Type == Kind::Marker) {
      if (ParseNumber(ini.String(mapping.Name, key.Key)).value_or(0) != 0) value += key.Marker;
      continue;
    }
    const std::wstring text = ini.String(mapping.Name, key.Key);
    if (i == 0 && text.empty()) return {};
    value += text;
  }
  return value.empty() ? value : value + L'|';
}

}  // namespace

bool IsOnRemovableDrive(const std::wstring& folder) {
  if (folder.size() < 3 || folder[1] != L':') return false;
  return GetDriveTypeW(folder.substr(0, 3).c_str()) == DRIVE_REMOVABLE;
}

TConfigINI::TConfigINI(const std::wstring& programFolder, bool portable) {
  if (!portable) return;
  file_ = programFolder + L"config.ini";
  if (CreateUnicodeFile(file_)) {
    const IniFile ini(file_);
    ini.Write(kGeneral, L"Language", L"en-us");
    ini.Write(kGeneral, L"SectionsCount", L"1");
  }
}

TConfigINI::~TConfigINI() {
  if (!Active()) return;
  try {
    const IniFile ini(file_);
    const std::wstring count = std::to_wstring(ini.Sections().size());
    if (ini.String(kGeneral, L"SectionsCount") != count) ini.Write(kGeneral, L"SectionsCount", count);
  } catch (...) {
  }
}

bool TConfigINI::Write(const std::wstring& name, const std::wstring& value) {
  if (!Active()) return false;
  const IniFile ini(file_);
  if (_wcsicmp(name.c_str(), kFilterList) == 0) {
    std::wstring remaining = value;
    for (int n = 1;; ++n) {
      const std::wstring entry = NextField(remaining);
      if (entry.empty()) break;
      ini.Write(kWhiteList, std::to_wstring(n).c_str(), entry);
    }
  } else if (const Mapping* mapping = MappingOf(name)) {
    WriteMapped(ini, *mapping, value);
  } else {
    ini.Write(kGeneral, name.c_str(), value);
  }
  return !ini.Failed();
}

std::wstring TConfigINI::Read(const std::wstring& name) const {
  if (!Active()) return {};
  const IniFile ini(file_);
  std::wstring value;
  if (_wcsicmp(name.c_str(), kFilterList) == 0) {
    for (const auto& line : ini.Lines(kWhiteList)) {
      const size_t equals = line.find(L'=');
      value += L"|" + Trimmed(equals == std::wstring::npos ? std::wstring_view() : std::wstring_view(line).substr(equals + 1));
    }
    return value.empty() ? value : value + L"|";
  }
  if (const Mapping* mapping = MappingOf(name)) {
    const auto sections = ini.Sections();
    const bool exists = std::any_of(sections.begin(), sections.end(),
                                    [&](const std::wstring& s) { return _wcsicmp(s.c_str(), mapping->Name) == 0; });
    if (exists) value = ReadMapped(ini, *mapping);
  }
  return value.empty() ? ini.String(kGeneral, name.c_str()) : value;
}

}  // namespace dw::update
