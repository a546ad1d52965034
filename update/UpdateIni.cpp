// update.ini read from memory; see UpdateIni.h.
#include "UpdateIni.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwctype>

#include "FileText.h"

namespace dw::update {
namespace {

// Reads the text of an update.ini into sections of keys and turns it into a checked list of files.
// Parse decodes the bytes once, splits them into lines and fills sections_; after that Text,
// Number and HasSection only look things up there. ReadUpdateList takes the entry count from
// "General", then reads sections "1", "2" and so on. It puts each entry's path through
// IsSafeRelativePath before the entry joins the list, and one entry that fails empties the list.
std::wstring Decode(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
    // An odd last byte is dropped: 9 bytes with the mark give (9 - 2) / 2 = 3 characters.
    std::wstring text((bytes.size() - 2) / 2, L'\0');
    std::memcpy(text.data(), bytes.data() + 2, text.size() * sizeof(wchar_t));
    return text;
  }
  // The ANSI code page stays the choice only when the strict UTF-8 check below fails. Plain ASCII
  // passes that check and reads the same either way.
  UINT codePage = CP_ACP;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bytes.remove_prefix(3);
    codePage = CP_UTF8;
  } else if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                 0) > 0) {
    codePage = CP_UTF8;
  }
  // A mark with nothing after it ends here, since MultiByteToWideChar treats a length of 0 as an
  // error.
  if (bytes.empty()) return {};
  const int length = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(std::max(length, 0)), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
  return text;
}

// Removing "\r" here lets Parse split at "\n" alone and still read CRLF lines.
std::wstring Trim(std::wstring_view text) {
  const auto first = text.find_first_not_of(L" \t\r");
  if (first == std::wstring_view::npos) return {};
  return std::wstring(text.substr(first, text.find_last_not_of(L" \t\r") - first + 1));
}

std::optional<int64_t> ParseDecimal(const std::wstring& text) {
  if (text.empty()) return std::nullopt;
  size_t i = text[0] == L'-' || text[0] == L'+' ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    // Tested before the multiplication, so value * 10 + 9 cannot overflow. The largest value let
    // through is 922337203685477579, which also keeps the negation below in range.
    if (text[i] < L'0' || text[i] > L'9' || value > (INT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + (text[i] - L'0');
  }
  return text[0] == L'-' ? -value : value;
}

bool IsHex(const std::wstring& text, size_t length) {
  return text.size() == length && std::all_of(text.begin(), text.end(), [](wchar_t c) { return iswxdigit(c) != 0; });
}

// Only the part before the first dot counts, without its trailing spaces: "nul.txt" and "COM1
// .log" are both device names, "COM10" is not.
bool IsDeviceName(std::wstring part) {
  part = UpperText(part.substr(0, part.find(L'.')));
  while (!part.empty() && (part.back() == L' ')) part.pop_back();
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const auto* device : kDevices) {
    if (part == device) return true;
  }
  return part.size() == 4 && (part.rfind(L"COM", 0) == 0 || part.rfind(L"LPT", 0) == 0) && part[3] >= L'0' &&
         part[3] <= L'9';
}

}  // namespace

bool IniText::NoCase::operator()(const std::wstring& a, const std::wstring& b) const {
  return _wcsicmp(a.c_str(), b.c_str()) < 0;
}

std::optional<IniText> IniText::Parse(std::string_view bytes, size_t maxBytes) {
  if (bytes.size() > maxBytes) return std::nullopt;
  IniText ini;
  const std::wstring text = Decode(bytes);
  // Null until a header is read and after a header without "]"; keys met in that state are
  // skipped.
  std::map<std::wstring, std::wstring, NoCase>* section = nullptr;
  // "<=" lets a last line without "\n" through; start then becomes size + 1 and ends the loop.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring line = Trim(std::wstring_view(text).substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == L';') continue;
    if (line[0] == L'[') {
      const size_t close = line.find(L']');
      // A repeated header finds the map made earlier, so its keys join the first ones.
      section = close == std::wstring::npos ? nullptr : &ini.sections_[Trim(std::wstring_view(line).substr(1, close - 1))];
      continue;
    }
    const size_t equals = line.find(L'=');
    if (!section || equals == std::wstring::npos) continue;
    std::wstring value = Trim(std::wstring_view(line).substr(equals + 1));
    // Done after trimming, so spaces inside the quotes survive. A single quote character is left
    // as it is.
    if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') value = value.substr(1, value.size() - 2);
    // emplace leaves an existing key alone, which is what makes the first of two equal keys count.
    section->emplace(Trim(std::wstring_view(line).substr(0, equals)), std::move(value));
  }
  return ini;
}

// The fallback stands in for a missing section or key; a key that is present but empty gives empty
// text.
std::wstring IniText::Text(std::wstring_view section, std::wstring_view key, std::wstring_view fallback) const {
  const auto found = sections_.find(std::wstring(section));
  if (found == sections_.end()) return std::wstring(fallback);
  const auto value = found->second.find(std::wstring(key));
  return value == found->second.end() ? std::wstring(fallback) : value->second;
}

std::optional<int64_t> IniText::Number(std::wstring_view section, std::wstring_view key) const {
  return ParseDecimal(Text(section, key));
}

bool IniText::HasSection(std::wstring_view section) const { return sections_.count(std::wstring(section)) != 0; }

bool IsSafeRelativePath(std::wstring_view path) {
  if (path.empty() || path.size() > MAX_PATH) return false;
  std::wstring normal(path);
  std::replace(normal.begin(), normal.end(), L'/', L'\\');
  if (normal.front() == L'\\' || normal.find(L':') != std::wstring::npos) return false;
  // The loop also visits the empty part after a final separator, so "a\b\" is refused.
  for (size_t start = 0; start <= normal.size();) {
    size_t end = normal.find(L'\\', start);
    if (end == std::wstring::npos) end = normal.size();
    const std::wstring part = normal.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == L"." || part == L".." || IsDeviceName(part)) return false;
    // Windows drops trailing dots and spaces, which would make "..." or ".. " mean "..".
    if (part.back() == L'.' || part.back() == L' ') return false;
    if (std::any_of(part.begin(), part.end(), [](wchar_t c) { return c < 32 || wcschr(L"<>\"|?*", c); })) {
      return false;
    }
  }
  return true;
}

UpdateList ReadUpdateList(const IniText& ini) {
  UpdateList list;
  list.Status = ini.Number(L"General", L"status").value_or(9);
  list.Base = ini.Number(L"General", L"base").value_or(0);
  const int64_t count = ini.Number(L"General", L"num").value_or(0);
  // Checked before the loop, so i stays within int. A negative count passes and gives an empty
  // list without an error.
  if (count > kMaxUpdateEntries) {
    list.Error = UpdateIniError::TooManyEntries;
    return list;
  }
  for (int i = 1; i <= count; ++i) {
    const std::wstring section = std::to_wstring(i);
    UpdateEntry entry;
    entry.Number = i;
    entry.Path = ini.Text(section, L"path");
    std::replace(entry.Path.begin(), entry.Path.end(), L'/', L'\\');
    entry.Name = ini.Text(section, L"name");
    entry.Description = ini.Text(section, L"desc");
    entry.Url = ini.Text(section, L"URL");
    entry.Md5 = UpperText(ini.Text(section, L"md5"));
    entry.Sha256 = UpperText(ini.Text(section, L"sha256"));
    const auto size = ini.Number(section, L"size");
    // A missing section has an empty path and fails here: with num=3 and no section "2", BadEntry
    // is 2 and Entries is empty.
    if (!IsSafeRelativePath(entry.Path) || !size || *size < 0 || !IsHex(entry.Md5, 32) ||
        (!entry.Sha256.empty() && !IsHex(entry.Sha256, 64))) {
      list.Error = UpdateIniError::BadEntry;
      list.BadEntry = i;
      list.Entries.clear();
      return list;
    }
    entry.Size = static_cast<uint64_t>(*size);
    list.Entries.push_back(std::move(entry));
  }
  return list;
}

}  // namespace dw::update
