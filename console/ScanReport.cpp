// The scan report: its lines, its quarantine section and the file it is kept in.
#include "ScanReport.h"

#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "BehaviorEvents.h"
#include "ConsoleValues.h"
#include "FileSystem.h"
#include "Handle.h"

namespace dw::console {
namespace {

constexpr wchar_t kReportVersion[] = L"3.0";
// SplitLines steps over this break with a literal 2, so a break of another length needs a change
// there as well.
constexpr wchar_t kLineBreak[] = L"\r\n";
constexpr wchar_t kNotAvailable[] = L"N/A";
constexpr wchar_t kProductFolder[] = L"Vantrel DialWard\\";
constexpr wchar_t kLogsFolder[] = L"Logs";
constexpr wchar_t kReportsFolder[] = L"Reports";
constexpr wchar_t kLastScanFile[] = L"LastScan.txt";
constexpr wchar_t kDiscardedSuffix[] = L".old";
// Written in front of the text by SaveReportLines. In the file it becomes the bytes FF FE, by
// which DecodeReport tells UTF-16 from ANSI text.
constexpr wchar_t kByteOrderMark = 0xFEFF;

// Bits of the engine's settings word that the report shows.
constexpr int32_t kScanInArchives = 0x01;
constexpr int32_t kScanAlternateStreams = 0x10;

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000;  // 1970-01-01 in 100 ns units since 1601
// Upper bound for times read from settings. It also keeps the multiplication by 10000000 in
// LocalSecondsToSystemTime well inside 64 bits.
constexpr int64_t kLastSecondOf9999 = 253402300799;
constexpr DWORD kWriteChunkBytes = 1u << 20;

// Fallback for ReportText, searched from the top by exact key. A key that is in neither the lookup
// nor this table gives an empty text, so a new report message needs an entry here.
constexpr ReportDefaultText kDefaultTexts[] = {
    {L"msgDialWardVersion", L"Vantrel DialWard - Version"},
    {L"msgLastUpdated", L"Last update:"},
    {L"msgScanSettings", L"Scan settings:"},
    {L"msgObjects", L"Objects:"},
    {L"msgLogMemory", L"Memory"},
    {L"msgScanArchives", L"Scan archives:"},
    {L"msgADSScan", L"ADS Scan:"},
    {L"msgOn", L"On"},
    {L"msgOff", L"Off"},
    {L"msgScanStart", L"Scan start:"},
    {L"msgDetected", L"detected:"},
    {L"msgScanned", L"Scanned"},
    {L"msgFiles", L"Files:"},
    {L"msgProcesses", L"Processes:"},
    {L"msgFound", L"Found"},
    {L"msgScanEnd", L"Scan end:"},
    {L"msgScanTime", L"Scan time:"},
    {L"msgQuarantined", L"quarantined:"},
    {L"msgDeleted", L"deleted:"},
};

// Accepts only a non-empty run of ASCII digits, so signs, spaces and other scripts' digits fail.
// StoredLocalSeconds relies on this to call std::stoll without an exception for malformed text.
bool IsDigits(const std::wstring& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// A missing time and a time that cannot be formatted both end as "N/A", so a report line never has
// a label without a value.
std::wstring DateTimeOrNotAvailable(std::optional<int64_t> seconds) {
  std::wstring text = seconds ? UserDateTimeText(*seconds) : std::wstring();
  return text.empty() ? std::wstring(kNotAvailable) : text;
}

// "05" for 5; values of more than two digits give "00".
std::wstring TwoDigits(unsigned value) {
  if (value > 99) return L"00";
  // Two characters in braces select the initializer-list constructor, giving a string of exactly
  // these two. With round brackets they would be read as a count and a fill character.
  return {static_cast<wchar_t>(L'0' + value / 10), static_cast<wchar_t>(L'0' + value % 10)};
}

std::wstring DocumentsFolder() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return WithBackslash(path);
}

// "<documents>\Vantrel DialWard\<name>" with a trailing backslash, created when missing.
std::wstring ProductDocumentsFolder(const wchar_t* name) {
  const std::wstring documents = DocumentsFolder();
  // Stops here because the path built below would otherwise be relative and the folder would be
  // created under the current directory.
  if (documents.empty()) return {};
  const std::wstring folder = documents + kProductFolder + name;
  return ForceFolder(folder) ? folder + L"\\" : std::wstring();
}

// CREATE_ALWAYS empties an existing file at once, so a failure further on leaves a truncated one
// under the name. The caller has to clean that up, which SaveReportLines does through
// FreeFileName.
bool WriteWholeFile(const std::wstring& path, const std::wstring& text) {
  ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
  if (!file) return false;
  const char* data = reinterpret_cast<const char*>(text.data());
  size_t left = text.size() * sizeof(wchar_t);
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, kWriteChunkBytes));
    DWORD written = 0;
    // A short write counts as a failure, just like an error. A text of 2.5 MiB goes out as chunks
    // of 1, 1 and 0.5 MiB, and each must be written in full.
    if (!WriteFile(file.Get(), data, chunk, &written, nullptr) || written != chunk) return false;
    data += chunk;
    left -= chunk;
  }
  return true;
}

// Frees the name after a failed write: the file is deleted, or moved aside when it cannot be.
// True when no file of the name is left. A folder of that name is not ours to move.
bool FreeFileName(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // Only these two errors prove that the name is unused. After any other one, such as denied
    // access, a file may still be there, so the name does not count as free.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  if (DeleteFileW(path.c_str())) return true;
  // "LastScan.txt" becomes "LastScan.txt.old", replacing a file left there by an earlier move.
  return MoveFileExW(path.c_str(), (path + kDiscardedSuffix).c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

std::optional<std::string> ReadBoundedFile(const std::wstring& path) {
  ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // Pipes, consoles and other devices can be opened by name too. They are turned away here because
  // the size check and the read loop need a disk file.
  if (!file || GetFileType(file.Get()) != FILE_TYPE_DISK) return std::nullopt;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 ||
      static_cast<uint64_t>(size.QuadPart) > kMaxReportFileBytes) {
    return std::nullopt;
  }
  // The size has passed the 16 MiB bound by now, which limits this allocation and lets the later
  // casts to DWORD and int keep the whole value.
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD read = 0;
    if (!ReadFile(file.Get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &read, nullptr)) {
      return std::nullopt;
    }
    if (read == 0) break;  // the file shrank while being read
    done += read;
  }
  bytes.resize(done);
  return bytes;
}

std::wstring DecodeReport(const std::string& bytes) {
  const bool utf16 = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                     static_cast<unsigned char>(bytes[1]) == 0xFE;
  if (utf16) {
    // The two mark bytes are left out, so they never become part of the first line. With 7 bytes
    // in the file, (7 - 2) / 2 gives 2 characters.
    std::wstring text((bytes.size() - 2) / sizeof(wchar_t), L'\0');  // an odd last byte is no character
    std::memcpy(text.data(), bytes.data() + 2, text.size() * sizeof(wchar_t));
    return text;
  }
  if (bytes.empty()) return {};
  // The first call only measures and the second converts into a buffer of that length. The byte
  // count is passed explicitly, so no terminating zero is needed or added.
  const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
  return text;
}

// The counterpart of the joining in SaveReportLines: "a", CR LF, CR LF, "b" gives "a", "" and "b".
// A line that was saved with CR LF inside comes back as several entries, so a loaded report can
// have more lines than TScanReport held.
std::vector<std::wstring> SplitLines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(kLineBreak, start);
    if (end == std::wstring::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  if (start < text.size()) lines.push_back(text.substr(start));  // a last line without its line break
  return lines;
}

// Number of lines from `position` that form the summary of an earlier batch: an empty line, the
// quarantine caption, an empty line and the files count. A summary cut short by the end of the
// report counts as far as it goes; anything else is not a summary and stays.
size_t OldSummaryLength(const std::vector<std::wstring>& lines, size_t position, const TextLookup& texts) {
  const std::wstring caption = ReportText(texts, L"msgQuarantined");
  const std::wstring countPrefix = ReportText(texts, L"msgFiles") + L" \t";
  auto isSummaryLine = [&](size_t index, const std::wstring& line) {
    switch (index) {
      case 1:
        return line == caption;
      case 3:
        return line.starts_with(countPrefix) && IsDigits(Trimmed(line.substr(countPrefix.size())));
      default:
        return line.empty();
    }
  };
  constexpr size_t kSummaryLines = 4;
  size_t length = 0;
  // The length is also the index of the next expected line. If three lines match and the report
  // goes on with something else, the result is 0; if the report ends after those three, it is 3.
  while (length < kSummaryLines && position + length < lines.size() &&
         isSummaryLine(length, lines[position + length])) {
    ++length;
  }
  return (length == kSummaryLines || position + length == lines.size()) ? length : 0;
}

}  // namespace

// An empty text from the lookup counts as no translation and falls through to the English one. The
// lookup itself may be unset, and calling an empty std::function would throw.
std::wstring ReportText(const TextLookup& texts, const wchar_t* key) {
  if (texts) {
    std::wstring text = texts(key);
    if (!text.empty()) return text;
  }
  for (const ReportDefaultText& entry : kDefaultTexts) {
    if (std::wcscmp(entry.key, key) == 0) return entry.text;
  }
  return {};
}

std::span<const ReportDefaultText> ReportDefaultTexts() { return kDefaultTexts; }

std::wstring ObjectText(const TextLookup& texts, bool memory, const std::wstring& folders, const std::wstring& files) {
  std::wstring joined;
  // The comma goes in front of a part, and only once something has been joined, so memory, folders
  // and files can each be absent without leaving a stray separator.
  auto add = [&joined](const std::wstring& part) {
    if (!joined.empty()) joined += L", ";
    joined += part;
  };
  if (memory) add(ReportText(texts, L"msgLogMemory"));
  ForEachField(folders, add);
  ForEachField(files, add);
  return L" " + Trimmed(joined);
}

TScanReport::TScanReport(TextLookup texts) : texts_(std::move(texts)) {}

// Must come before AddDetection and WriteFooter, since all three simply append to the same list. A
// line break inside an entry is what sets the blocks apart in the file.
void TScanReport::WriteHeader(const std::wstring& lastUpdated, int32_t scanSettings, bool memory,
                              const std::wstring& folders, const std::wstring& files, int64_t startTime) {
  auto onOff = [this](bool on) { return Text(on ? L"msgOn" : L"msgOff"); };
  lines_.push_back(Text(L"msgDialWardVersion") + L" " + kReportVersion);
  lines_.push_back(Text(L"msgLastUpdated") + L" " + DateTimeOrNotAvailable(StoredLocalSeconds(lastUpdated)) +
                   kLineBreak);
  lines_.push_back(Text(L"msgScanSettings") + kLineBreak);
  lines_.push_back(Text(L"msgObjects") + ObjectText(texts_, memory, folders, files));
  // A settings word of 0x01 shows archives as on and streams as off; 0x11 shows both as on. Other
  // bits have no effect on the report.
  lines_.push_back(Text(L"msgScanArchives") + L" " + onOff((scanSettings & kScanInArchives) != 0));
  lines_.push_back(Text(L"msgADSScan") + L" " + onOff((scanSettings & kScanAlternateStreams) != 0));
  lines_.emplace_back();
  lines_.push_back(Text(L"msgScanStart") + L"\t" + DateTimeOrNotAvailable(startTime) + kLineBreak);
}

// Gives "C:\a.exe", a space, a tab, then "detected: Name". The caption differs from the quarantine
// one, which is how AddQuarantineBatch passes over these lines when it looks for its own section.
void TScanReport::AddDetection(const std::wstring& path, const std::wstring& name) {
  lines_.push_back(path + L" \t" + Text(L"msgDetected") + L" " + name);
}

void TScanReport::WriteFooter(const ScanCounts& counts, int64_t startTime, int64_t endTime) {
  const std::wstring files = Text(L"msgFiles") + L" \t";
  const std::wstring processes = Text(L"msgProcesses") + L" \t";
  lines_.push_back(kLineBreak + Text(L"msgScanned") + kLineBreak);
  lines_.push_back(files + std::to_wstring(counts.filesScanned));
  lines_.push_back(processes + std::to_wstring(counts.processesScanned) + kLineBreak);
  lines_.push_back(Text(L"msgFound") + kLineBreak);
  lines_.push_back(files + std::to_wstring(counts.filesFound));
  lines_.push_back(processes + std::to_wstring(counts.processesFound));
  lines_.push_back(kLineBreak + Text(L"msgScanEnd") + L"\t" + DateTimeOrNotAvailable(endTime));
  // Both times are on the local clock, so setting the clock back during a scan can make the
  // difference negative; UserDurationText then shows zero.
  lines_.push_back(Text(L"msgScanTime") + L"\t" + UserDurationText(endTime - startTime));
}

int64_t LocalSecondsNow() { return LocalUnixNow(); }

std::optional<SYSTEMTIME> LocalSecondsToSystemTime(int64_t seconds) {
  if (seconds < 0 || seconds > kLastSecondOf9999) return std::nullopt;
  // Second 0 becomes 116444736000000000, the start of 1970. The sum is then split into the two
  // 32-bit halves of a FILETIME.
  const int64_t units = seconds * 10000000 + kUnixEpochAsFileTime;
  FILETIME asFileTime{static_cast<DWORD>(units & 0xFFFFFFFF), static_cast<DWORD>(units >> 32)};
  SYSTEMTIME time{};
  if (!FileTimeToSystemTime(&asFileTime, &time)) return std::nullopt;
  return time;
}

std::optional<int64_t> StoredLocalSeconds(const std::wstring& value) {
  constexpr size_t kMaxDigits = 12;  // enough for the year 9999
  std::wstring rest = value;
  const std::wstring field = Trimmed(NextField(rest));
  // The digit limit comes before the conversion because a longer number could overflow std::stoll,
  // which throws. Twelve digits still reach past the year 9999, hence the second check below.
  if (!IsDigits(field) || field.size() > kMaxDigits) return std::nullopt;
  const int64_t seconds = std::stoll(field);
  if (seconds > kLastSecondOf9999) return std::nullopt;
  return seconds;
}

std::wstring UserDateTimeText(int64_t seconds) {
  const std::optional<SYSTEMTIME> time = LocalSecondsToSystemTime(seconds);
  if (!time) return {};
  wchar_t date[128] = {};
  wchar_t clock[128] = {};
  // Both halves must succeed. A date without its time would look complete, so an empty text is
  // returned and the report shows "N/A".
  if (!GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &*time, nullptr, date, ARRAYSIZE(date)) ||
      !GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &*time, nullptr, clock, ARRAYSIZE(clock))) {
    return {};
  }
  return std::wstring(date) + L" " + clock;
}

std::wstring UserDurationText(int64_t seconds) {
  // The time of day of a length would read "12:05:00 AM" on a 12-hour clock and wrap after a day.
  const int64_t length = std::max<int64_t>(seconds, 0);
  const int64_t days = length / kSecondsPerDay;
  const int64_t rest = length % kSecondsPerDay;
  SYSTEMTIME time{};
  // Any valid date serves here, as only the time of day is formatted.
  time.wYear = 2000;
  time.wMonth = 1;
  time.wDay = 1;
  // For 90061 seconds, days is 1 and rest is 3661, which gives hour 1, minute 1 and second 1,
  // shown in the manner of "1d 01:01:01".
  time.wHour = static_cast<WORD>(rest / 3600);
  time.wMinute = static_cast<WORD>(rest / 60 % 60);
  time.wSecond = static_cast<WORD>(rest % 60);
  wchar_t clock[128] = {};
  if (!GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER, &time, nullptr, clock,
                      ARRAYSIZE(clock))) {
    return {};
  }
  const std::wstring text = Trimmed(clock);
  return days > 0 ? std::to_wstring(days) + L"d " + text : text;
}

// Asking for the path also creates the folder, so the caller can write to the result directly but
// must first check it for empty.
std::wstring LastScanReportPath() {
  const std::wstring folder = ProductDocumentsFolder(kLogsFolder);
  return folder.empty() ? std::wstring() : folder + kLastScanFile;
}

std::wstring ReportsFolder() { return ProductDocumentsFolder(kReportsFolder); }

// A start at 14:07:09 on 5 March 2024 gives "vtscan_240305-140709.txt". Names therefore sort by
// time within a century, and two scans started in the same second share one.
std::wstring DefaultReportName(const SYSTEMTIME& start) {
  const std::wstring year = (start.wYear >= 1000 && start.wYear <= 9999) ? TwoDigits(start.wYear % 100) : L"00";
  return L"vtscan_" + year + TwoDigits(start.wMonth) + TwoDigits(start.wDay) + L"-" + TwoDigits(start.wHour) +
         TwoDigits(start.wMinute) + TwoDigits(start.wSecond) + L".txt";
}

bool SaveReportLines(const std::wstring& path, const std::vector<std::wstring>& lines) {
  if (path.empty()) return false;
  std::wstring text(1, kByteOrderMark);
  for (const std::wstring& line : lines) text += line + kLineBreak;
  if (WriteWholeFile(path, text)) return true;
  // The second attempt is made only when the name is free again. Otherwise the obstacle is still
  // there and the save fails at once.
  if (!FreeFileName(path)) return false;
  if (WriteWholeFile(path, text)) return true;
  FreeFileName(path);  // a partly written file must not pass for a report
  return false;
}

// An empty file gives an empty list, while nullopt means that nothing could be read, so callers
// can tell the two apart.
std::optional<std::vector<std::wstring>> LoadReportLines(const std::wstring& path) {
  if (path.empty()) return std::nullopt;
  const std::optional<std::string> bytes = ReadBoundedFile(path);
  if (!bytes) return std::nullopt;
  return SplitLines(DecodeReport(*bytes));
}

void AddQuarantineBatch(std::vector<std::wstring>& lines, const TextLookup& texts,
                        const std::vector<std::pair<std::wstring, std::wstring>>& entries, int quarantinedTotal) {
  // An empty batch would start a second section with a summary of its own.
  if (entries.empty()) return;
  const std::wstring caption = ReportText(texts, L"msgQuarantined");
  // The leading tab and trailing space keep the summary's bare caption line from being taken for
  // an entry.
  const std::wstring marker = L"\t" + caption + L" ";
  auto isEntry = [&marker](const std::wstring& line) { return line.find(marker) != std::wstring::npos; };

  size_t position = 0;
  const auto first = std::find_if(lines.begin(), lines.end(), isEntry);
  if (first == lines.end()) {
    // The empty line separates the new section from the scan's own last line.
    lines.emplace_back();
    position = lines.size();
  } else {
    position = static_cast<size_t>(first - lines.begin()) + 1;
    while (position < lines.size() && isEntry(lines[position])) ++position;
    // Taken out before the insertion, so the section keeps a single summary, at its end. After
    // entry A and its four summary lines, a batch with B leaves A, B and a new summary.
    const size_t summary = OldSummaryLength(lines, position, texts);
    lines.erase(lines.begin() + static_cast<ptrdiff_t>(position),
                lines.begin() + static_cast<ptrdiff_t>(position + summary));
  }

  std::vector<std::wstring> added;
  for (const auto& [path, name] : entries) added.push_back(path + marker + name);
  added.emplace_back();
  added.push_back(caption);
  added.emplace_back();
  // The total replaces the old count and is not added to it: 3 objects and then 2 more need a
  // quarantinedTotal of 5.
  added.push_back(ReportText(texts, L"msgFiles") + L" \t" + std::to_wstring(quarantinedTotal));
  // Inserted after the section's last entry, so earlier batches stay first and lines that follow
  // the section are kept.
  lines.insert(lines.begin() + static_cast<ptrdiff_t>(position), added.begin(), added.end());
}

}  // namespace dw::console
