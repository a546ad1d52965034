// update.ini as a server sends it, read from memory: the "General" values and the numbered file
// entries. Everything in it is outside input: the text's size and the number of entries are
// bounded, and an entry is accepted only with a path that stays inside the folder it is joined
// to, a decimal size and a digest of the right form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dw::update {

// An INI text: sections of keys, names compared without case; the first of two equal keys counts,
// as with the system's profile functions.
class IniText {
 public:
  // Nothing when the text is larger than maxBytes. UTF-8 (with or without its mark) and UTF-16 LE
  // with its mark are read; other bytes are taken in the system's ANSI code page.
  static std::optional<IniText> Parse(std::string_view bytes, size_t maxBytes);

  std::wstring Text(std::wstring_view section, std::wstring_view key, std::wstring_view fallback = {}) const;
  // The value as a decimal number; nothing when missing or not a number.
  std::optional<int64_t> Number(std::wstring_view section, std::wstring_view key) const;
  bool HasSection(std::wstring_view section) const;

 private:
  struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
  };
  std::map<std::wstring, std::map<std::wstring, std::wstring, NoCase>, NoCase> sections_;
};

// One file of the list.
struct UpdateEntry {
  int Number = 0;         // its section
  std::wstring Path;      // relative, with "\" separators, checked
  std::wstring Name;
  std::wstring Description;
  uint64_t Size = 0;
  std::wstring Md5;       // 32 hexadecimal digits, upper-cased
  std::wstring Sha256;    // empty, or 64 hexadecimal digits, upper-cased
  std::wstring Url;
};

enum class UpdateIniError { None, TooLarge, TooManyEntries, BadEntry };

struct UpdateList {
  UpdateIniError Error = UpdateIniError::None;
  int BadEntry = 0;  // the first entry that failed its checks
  int64_t Status = 9;
  int64_t Base = 0;
  std::vector<UpdateEntry> Entries;
};

inline constexpr size_t kMaxUpdateIniBytes = 4 * 1024 * 1024;
inline constexpr int kMaxUpdateEntries = 10000;

// The list of an update.ini; Error tells why it cannot be used. A missing "status" reads as 9.
UpdateList ReadUpdateList(const IniText& ini);

// Whether a path from the server stays inside the folder it is joined to: relative, no drive or
// stream, no "." or ".." part, no device name, no empty part. "/" counts as "\".
bool IsSafeRelativePath(std::wstring_view path);

}  // namespace dw::update
