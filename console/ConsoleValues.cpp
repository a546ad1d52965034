// The console's stored values and start-up helpers.
#include "ConsoleValues.h"

#include <limits>

#include "BehaviorEvents.h"
#include "FileSystem.h"
#include "Handle.h"
#include "IniFile.h"

namespace dw::console {
namespace {

// Converts between the console's stored strings and typed values. Most stored values have the form
// "|a|b|": BarFields splits them, the parsers check the fields and refuse or ignore what does not
// fit, and the formatters write the form the parsers read. Times are seconds since 1970 and pass
// through ToSystemTime before they become text. Further helpers build web links and handle files
// in a given folder. The functions share constants but no changing state, so they can be called in
// any order.
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000;  // 1970-01-01 in 100 ns units since 1601
constexpr int64_t kFirstConvertibleSecond = -11644473600;     // 1601-01-01 00:00
constexpr int64_t kLastConvertibleSecond = 253402300799;      // 9999-12-31 23:59:59
constexpr size_t kPositionFields = 15;
constexpr size_t kMaxNewsCaption = 256;
constexpr size_t kMaxNewsAddress = 2048;
constexpr size_t kMaxRestartEntries = 64;
constexpr size_t kMaxRestartEntryLength = MAX_PATH;
constexpr size_t kMaxReferLength = 1024;
constexpr wchar_t kProductCode[] = L"VTDW";
constexpr wchar_t kShortVersion[] = L"3.0";

// Strict decimal: an optional "-", then digits only, within the int64 range.
std::optional<int64_t> ParseInt64(const std::wstring& text) {
  size_t at = 0;
  const bool negative = !text.empty() && text[0] == L'-';
  if (negative) at = 1;
  // Refuses both the empty text and a lone "-".
  if (at == text.size()) return std::nullopt;
  uint64_t magnitude = 0;
  // The negative range reaches one further than the positive one, to 2^63.
  const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  for (; at < text.size(); ++at) {
    if (text[at] < L'0' || text[at] > L'9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(text[at] - L'0');
    // Tested before multiplying, so nothing can overflow. With magnitude 922337203685477580 and
    // the positive limit, a digit 7 gives exactly the maximum and passes, while for 8 the quotient
    // is 922337203685477579 and the text is refused.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<int64_t>(magnitude);
  // 2^63 does not fit an int64_t, so it cannot be cast first and negated afterwards.
  return magnitude == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
}

std::optional<SYSTEMTIME> ToSystemTime(int64_t seconds) {
  if (seconds < kFirstConvertibleSecond || seconds > kLastConvertibleSecond) return std::nullopt;
  // The range check above keeps this product within int64_t and the sum from going negative: the
  // first convertible second gives exactly 0, and second 0 gives 116444736000000000.
  const uint64_t units = static_cast<uint64_t>(seconds * 10000000 + kUnixEpochAsFileTime);
  FILETIME asFileTime{static_cast<DWORD>(units & 0xFFFFFFFFu), static_cast<DWORD>(units >> 32)};
  SYSTEMTIME time{};
  if (!FileTimeToSystemTime(&asFileTime, &time)) return std::nullopt;
  return time;
}

std::wstring TwoDigits(unsigned value) {
  // Keeps the last two digits, so a year 2005 becomes "05".
  std::wstring text = std::to_wstring(value % 100);
  return text.size() < 2 ? L"0" + text : text;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
  // An ordinal comparison does not depend on the user's locale, which suits paths, file extensions
  // and URL schemes.
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(const std::wstring& text, const std::wstring& suffix) {
  return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

bool HasField(const std::vector<std::wstring>& fields, const wchar_t* token) {
  for (const std::wstring& field : fields) {
    if (field == token) return true;
  }
  return false;
}

// The UTF-8 bytes of UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string Utf8Of(const std::wstring& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = 0x1F600. A half without its partner falls to the next branch.
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint32_t>(text[++i]) - 0xDC00);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      bytes += static_cast<char>(code);
    } else if (code < 0x800) {
      // The lead byte takes the upper bits and each following byte six more: U+00E9 becomes C3 A9.
      bytes += static_cast<char>(0xC0 | (code >> 6));
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      bytes += static_cast<char>(0xE0 | (code >> 12));
      bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (code >> 18));
      bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return bytes;
}

// A relative file name that stays inside the folder it is joined to.
bool StaysInsideFolder(const std::wstring& entry) {
  if (entry.empty() || entry.size() > kMaxRestartEntryLength) return false;
  // A leading separator or a colon would make the entry something other than a path relative to
  // the folder.
  if (entry[0] == L'\\' || entry[0] == L'/' || entry.find(L':') != std::wstring::npos) return false;
  size_t start = 0;
  while (start <= entry.size()) {
    size_t end = entry.find_first_of(L"\\/", start);
    if (end == std::wstring::npos) end = entry.size();
    // Compares whole components, so "a..b.dll" passes and "bin\..\x.dll" is refused. Trimming
    // makes ".. " count as ".." too.
    if (Trimmed(entry.substr(start, end - start)) == L"..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

// Cuts control characters such as tabs and line ends as well as spaces; a text of nothing else
// becomes empty.
std::wstring Trimmed(const std::wstring& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && text[first] <= L' ') ++first;
  while (last > first && text[last - 1] <= L' ') --last;
  return text.substr(first, last - first);
}

std::vector<std::wstring> BarFields(const std::wstring& value) {
  std::vector<std::wstring> fields;
  // A lone "|" would pass as both first and last character, so the length is checked too.
  // Malformed values give no fields, while "||" gives one empty field.
  if (value.size() < 2 || value.front() != L'|' || value.back() != L'|') return fields;
  size_t start = 1;
  while (start < value.size()) {
    // Always finds a bar, because the value ends with one and start lies before the end. "|a||b|"
    // gives "a", "" and "b".
    const size_t end = value.find(L'|', start);
    fields.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

std::optional<LastScanValue> ParseLastScan(const std::wstring& value) {
  const std::vector<std::wstring> fields = BarFields(value);
  if (fields.size() < 2) return std::nullopt;
  const std::optional<int64_t> endTime = ParseInt64(fields[0]);
  const std::optional<int64_t> total = ParseInt64(fields[1]);
  // Further fields are ignored, but a negative total makes the whole value invalid.
  if (!endTime || !total || *total < 0) return std::nullopt;
  return LastScanValue{*endTime, *total};
}

std::wstring FormatLastScan(int64_t endTime, int64_t total) {
  return L"|" + std::to_wstring(endTime) + L"|" + std::to_wstring(total) + L"|";
}

std::wstring ResetLastScanCounter(const std::wstring& value) {
  const std::vector<std::wstring> fields = BarFields(value);
  // The time is carried over as text without being checked. A malformed value becomes "||0|",
  // which ParseLastScan refuses because its first field is not a number.
  return L"|" + (fields.empty() ? std::wstring() : fields[0]) + L"|0|";
}

std::optional<int64_t> ParseLastUpdated(const std::wstring& value) {
  const std::vector<std::wstring> fields = BarFields(value);
  if (fields.empty()) return std::nullopt;
  return ParseInt64(fields[0]);
}

bool UpdateIsStale(int64_t lastUpdated, int64_t now) {
  // Compared as a difference that cannot overflow for any pair of stored values.
  return lastUpdated < now && static_cast<uint64_t>(now) - static_cast<uint64_t>(lastUpdated) >
                                  static_cast<uint64_t>(kSecondsPerDay);
}

std::wstring ShortDateText(int64_t seconds) {
  const std::optional<SYSTEMTIME> time = ToSystemTime(seconds);
  if (!time) return {};
  // No time zone conversion takes place; second 0 reads "01.01.70".
  return TwoDigits(time->wDay) + L"." + TwoDigits(time->wMonth) + L"." + TwoDigits(time->wYear);
}

std::wstring ShortTimeText(int64_t seconds) {
  const std::optional<SYSTEMTIME> time = ToSystemTime(seconds);
  if (!time) return {};
  // The hour has no leading zero: "9:05".
  return std::to_wstring(time->wHour) + L":" + TwoDigits(time->wMinute);
}

std::optional<WINDOWPLACEMENT> ParsePosition(const std::wstring& value) {
  const std::vector<std::wstring> fields = BarFields(value);
  if (fields.size() < kPositionFields) return std::nullopt;
  int numbers[kPositionFields] = {};
  for (size_t i = 0; i < kPositionFields; ++i) {
    // All fifteen fields must be numbers, even those not used below: field 0, the stored length,
    // and fields 7 to 10.
    const std::optional<int> number = ParseDecimal(fields[i]);
    if (!number) return std::nullopt;
    numbers[i] = *number;
  }
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  placement.flags = static_cast<UINT>(numbers[1]) & (WPF_SETMINPOSITION | WPF_RESTORETOMAXIMIZED);
  // A stored SW_HIDE or an unknown command would leave the window invisible or undefined, so it
  // opens normally instead.
  placement.showCmd = (numbers[2] > SW_HIDE && numbers[2] <= SW_MAX) ? static_cast<UINT>(numbers[2]) : SW_SHOWNORMAL;
  placement.ptMinPosition = POINT{numbers[3], numbers[4]};
  placement.ptMaxPosition = POINT{numbers[5], numbers[6]};
  placement.rcNormalPosition = RECT{numbers[11], numbers[12], numbers[13], numbers[14]};
  const RECT& normal = placement.rcNormalPosition;
  // Compared in 64 bits: the difference of two ints can overflow.
  if (int64_t{normal.right} <= normal.left || int64_t{normal.bottom} <= normal.top) return std::nullopt;
  return placement;
}

std::wstring FormatPosition(const WINDOWPLACEMENT& placement) {
  const RECT& normal = placement.rcNormalPosition;
  // The normal rectangle is written twice to fill fields 7 to 14; ParsePosition reads the second
  // copy, 11 to 14. Changing the order or the count here breaks reading.
  const long long numbers[] = {placement.length,         placement.flags,          placement.showCmd,
                               placement.ptMinPosition.x, placement.ptMinPosition.y, placement.ptMaxPosition.x,
                               placement.ptMaxPosition.y, normal.left,              normal.top,
                               normal.right,              normal.bottom,            normal.left,
                               normal.top,                normal.right,             normal.bottom};
  std::wstring text = L"|";
  for (long long number : numbers) text += std::to_wstring(number) + L"|";
  return text;
}

DownloadOptions ParseDownload(const std::wstring& value) {
  // An empty value means nothing was stored and gives the defaults, with only betas off. All
  // options off is stored as "|", which has no fields and so reads back as all off.
  if (value.empty()) return DownloadOptions{true, true, false, true};
  const std::vector<std::wstring> fields = BarFields(value);
  return DownloadOptions{HasField(fields, kDownloadLanguages), HasField(fields, kDownloadHelp),
                         HasField(fields, kDownloadBetas), HasField(fields, kDownloadSubmitFiles)};
}

std::wstring FormatDownload(const DownloadOptions& options) {
  std::wstring text = L"|";
  if (options.languages) text += std::wstring(kDownloadLanguages) + L"|";
  if (options.help) text += std::wstring(kDownloadHelp) + L"|";
  if (options.betas) text += std::wstring(kDownloadBetas) + L"|";
  if (options.submitFiles) text += std::wstring(kDownloadSubmitFiles) + L"|";
  return text;
}

// The quotes keep a path with spaces together as one argument.
std::wstring AutostartCommand(const std::wstring& guardPath) { return L"\"" + guardPath + L"\" /d=60"; }

bool IsAutostartCommand(const std::wstring& value, const std::wstring& guardPath) {
  // The whole command has to match, quotes and argument included, apart from case. An empty path
  // is refused first, as it would otherwise match a command with empty quotes.
  return !guardPath.empty() && EqualsNoCase(value, AutostartCommand(guardPath));
}

NewsLink ParseNews(const std::wstring& value) {
  const std::vector<std::wstring> fields = BarFields(value);
  NewsLink link;
  // An overlong caption is cut, but an overlong address below is dropped whole, since a shortened
  // one would lead elsewhere.
  if (!fields.empty()) link.caption = Trimmed(fields[0]).substr(0, kMaxNewsCaption);
  if (fields.size() > 1) {
    const std::wstring address = Trimmed(fields[1]);
    // Only web addresses become links; with any other scheme the news keeps its caption and has no
    // address.
    const bool web = StartsWithNoCase(address, L"http://") || StartsWithNoCase(address, L"https://");
    if (web && address.size() <= kMaxNewsAddress) link.address = address;
  }
  return link;
}

std::wstring UrlEncode(const std::wstring& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::wstring encoded;
  // Read as unsigned, so that bytes from 0x80 up give valid indexes into kHex. A space becomes
  // "%20" and U+00E9 becomes "%C3%A9".
  for (unsigned char byte : Utf8Of(text)) {
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '_' || byte == '.' || byte == '~';
    if (plain) {
      encoded += static_cast<wchar_t>(byte);
    } else {
      encoded += L'%';
      encoded += static_cast<wchar_t>(kHex[byte >> 4]);
      encoded += static_cast<wchar_t>(kHex[byte & 0x0F]);
    }
  }
  return encoded;
}

std::wstring WebLink(const std::wstring& redirectAddress, const std::wstring& languageCode, const std::wstring& topic,
                     const std::wstring& refer) {
  std::wstring link = redirectAddress;
  // Continues a query the address already has. The address itself is taken as it is; only the
  // parameter values are encoded, as in "?p=VTDW&v=3.0&l=en&t=help".
  link += redirectAddress.find(L'?') == std::wstring::npos ? L'?' : L'&';
  link += L"p=" + UrlEncode(kProductCode) + L"&v=" + UrlEncode(kShortVersion) + L"&l=" + UrlEncode(languageCode) +
          L"&t=" + UrlEncode(topic);
  if (!refer.empty()) link += L"&refer=" + UrlEncode(refer);
  return link;
}

std::wstring SkinRefer(const std::wstring& programFolder) {
  if (programFolder.empty()) return {};
  return dw::ui::ReadIniString(WithBackslash(programFolder) + L"skin.ini", L"general", L"refer", kMaxReferLength);
}

int DeleteOldFiles(const std::wstring& folder) {
  // Stops before a delete pattern is built without a folder.
  if (folder.empty()) return 0;
  const std::wstring base = WithBackslash(folder);
  int deleted = 0;
  WIN32_FIND_DATAW found{};
  ScopedFindHandle find(FindFirstFileW((base + L"*.old").c_str(), &found));
  if (!find) return 0;
  do {
    // The pattern also matches through short names ("a.olde" is "A~1.OLD"): check the real name.
    const std::wstring name = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !EndsWithNoCase(name, L".old")) continue;
    // A file that cannot be deleted is not counted and does not end the loop.
    if (DeleteFileW((base + name).c_str())) ++deleted;
  } while (FindNextFileW(find.Get(), &found));
  return deleted;
}

std::vector<std::wstring> RestartPaths(const std::wstring& list, const std::wstring& programFolder) {
  std::vector<std::wstring> paths;
  // Without a folder the results would be relative paths, so there are none.
  if (programFolder.empty()) return paths;
  const std::wstring base = WithBackslash(programFolder);
  for (const std::wstring& field : BarFields(list)) {
    // Counts accepted entries only; refused ones do not use up the limit.
    if (paths.size() == kMaxRestartEntries) break;
    const std::wstring entry = Trimmed(field);
    // The trimmed entry is the one both checked and joined. For "C:\DW" the list
    // "|a.dll|..\b.dll|" gives only "C:\DW\a.dll".
    if (StaysInsideFolder(entry)) paths.push_back(base + entry);
  }
  return paths;
}

}  // namespace dw::console
