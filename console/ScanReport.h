// The plain-text report of one dialer scan: its lines, the quarantine section added afterwards, and
// the file "LastScan.txt" it is kept in.
//
// Error contract: nothing here throws on bad input. Values from outside (settings, the report file)
// are bounded and parsed strictly; what cannot be read shows as "N/A" or gives an empty result.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <span>
#include <vector>

namespace dw::console {

// Message texts by key, as the console's language object has them (empty when it has none).
using TextLookup = std::function<std::wstring(const wchar_t* key)>;

// The text of a report message: the lookup's text, else the built-in English one.
std::wstring ReportText(const TextLookup& texts, const wchar_t* key);

// The report's messages with their built-in English texts, for the console's message table.
struct ReportDefaultText {
  const wchar_t* key;
  const wchar_t* text;
};
std::span<const ReportDefaultText> ReportDefaultTexts();

// What was scanned, as the report's "Objects:" line shows it: " Memory, C:\, D:\". The folders and
// files are bar-delimited lists ("|C:\|D:\|"); nothing at all gives " ".
std::wstring ObjectText(const TextLookup& texts, bool memory, const std::wstring& folders, const std::wstring& files);

struct ScanCounts {
  int filesScanned = 0;
  int processesScanned = 0;
  int filesFound = 0;
  int processesFound = 0;
};

// The report lines of one scan. A line may hold CR LF, which gives an empty line in the file.
class TScanReport {
 public:
  explicit TScanReport(TextLookup texts);

  // Version, last update, scan settings, objects and start time. lastUpdated is the raw settings
  // value (field 1: seconds since 1970 on the local clock); scanSettings the engine's settings word.
  void WriteHeader(const std::wstring& lastUpdated, int32_t scanSettings, bool memory, const std::wstring& folders,
                   const std::wstring& files, int64_t startTime);
  void AddDetection(const std::wstring& path, const std::wstring& name);
  // The counts, the end time and how long the scan took.
  void WriteFooter(const ScanCounts& counts, int64_t startTime, int64_t endTime);

  const std::vector<std::wstring>& Lines() const { return lines_; }

 private:
  std::wstring Text(const wchar_t* key) const { return ReportText(texts_, key); }

  TextLookup texts_;
  std::vector<std::wstring> lines_;
};

// Now in seconds since 1970 on the local clock, the form the report's times are given in.
int64_t LocalSecondsNow();
// Seconds since 1970 on the local clock (the local wall clock counted as if it were UTC) as a
// SYSTEMTIME; nullopt outside the years 1970 to 9999.
std::optional<SYSTEMTIME> LocalSecondsToSystemTime(int64_t seconds);
// Field 1 of a bar-delimited settings value as such seconds; nullopt when missing or not a time.
std::optional<int64_t> StoredLocalSeconds(const std::wstring& value);
// Date and time in the user's short date and long time format; empty when not a time.
std::wstring UserDateTimeText(int64_t seconds);
// A length of time in the user's long time format, always on a 24-hour clock without a marker;
// a day or more is prefixed with the days ("2d 01:00:00"). Negative lengths count as zero.
std::wstring UserDurationText(int64_t seconds);

// "<documents>\Vantrel DialWard\Logs\LastScan.txt", its folder created with all missing parents;
// empty when the folder cannot be made.
std::wstring LastScanReportPath();
// "<documents>\Vantrel DialWard\Reports\", created when missing; empty when it cannot be.
std::wstring ReportsFolder();
// "vtscan_YYMMDD-hhmmss.txt" for a scan that started at `start`.
std::wstring DefaultReportName(const SYSTEMTIME& start);

// Writes the lines as UTF-16 LE text with a byte-order mark and CR LF after every line. A failed
// write removes the file (deleted, or renamed to "<name>.old" when it cannot be) and, once the name
// is free, writes once more. True only when a complete file stands under the name; a failure never
// leaves a partly written file behind.
bool SaveReportLines(const std::wstring& path, const std::vector<std::wstring>& lines);

inline constexpr uint64_t kMaxReportFileBytes = 16ull * 1024 * 1024;
// Reads such a file back, one entry per CR LF-terminated line (a file without byte-order mark is
// read in the ANSI code page); nullopt when it is missing, not a file or larger than the bound.
std::optional<std::vector<std::wstring>> LoadReportLines(const std::wstring& path);

// Adds one batch of quarantined objects (path, detection name, in the order they were quarantined)
// to the loaded report. The lines join the quarantine section, whose summary is rewritten with
// quarantinedTotal, the number quarantined since the scan; without a section one is started at the
// end. An empty batch changes nothing.
void AddQuarantineBatch(std::vector<std::wstring>& lines, const TextLookup& texts,
                        const std::vector<std::pair<std::wstring, std::wstring>>& entries, int quarantinedTotal);

}  // namespace dw::console
