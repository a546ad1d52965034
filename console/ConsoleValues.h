// The console's stored settings values (last scan, last update, window placement, update options,
// news, autostart command) in their bar-delimited text form, and the small file and link helpers of
// its start-up. Everything read here comes from the registry or the program folder and is treated
// as outside input: parsers reject what does not fit instead of guessing.
//
// Times are "local seconds": the local wall clock counted in seconds since 1970 as if it were UTC
// (dw::LocalUnixNow in FileSystem.h gives the current one).
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dw::console {

// The text without leading and trailing blanks and control characters.
std::wstring Trimmed(const std::wstring& text);

// The fields of a bar-delimited value "|a|b|c|"; empty for "" and for a value that does not both
// start and end with "|" (such a value is read as empty).
std::vector<std::wstring> BarFields(const std::wstring& value);

// LastScan "|<end of the last scan, local seconds>|<running detection total>|".
struct LastScanValue {
  int64_t endTime;
  int64_t total;
};
// Nullopt unless both fields are whole decimal numbers (the total not negative).
std::optional<LastScanValue> ParseLastScan(const std::wstring& value);
std::wstring FormatLastScan(int64_t endTime, int64_t total);
// "Reset counter": keeps the end time and sets the total to 0 ("|" + field 1 + "|0|").
std::wstring ResetLastScanCounter(const std::wstring& value);

// Field 1 of LastUpdated (local seconds); nullopt when empty or not a number.
std::optional<int64_t> ParseLastUpdated(const std::wstring& value);
// True when the update is more than one day (86 400 s) older than now.
bool UpdateIsStale(int64_t lastUpdated, int64_t now);

// "dd.MM.yy" and "h:mm" of local seconds; empty when the seconds are not a date the system can
// convert (before 1601 or after 9999).
std::wstring ShortDateText(int64_t seconds);
std::wstring ShortTimeText(int64_t seconds);

// Position: length, flags, show command, minimised x and y, maximised x and y, the normal rectangle,
// and the normal rectangle once more, 15 numbers. The reader takes the last four as the normal
// rectangle. Nullopt when fewer than 15 fields are numbers or the rectangle is empty; the length is
// always set to the structure's size, unknown flags are dropped and a hidden or unknown show command
// becomes SW_SHOWNORMAL, so that a damaged value cannot hide the window.
std::optional<WINDOWPLACEMENT> ParsePosition(const std::wstring& value);
std::wstring FormatPosition(const WINDOWPLACEMENT& placement);

// Update options of the Preferences tab, stored in Download.
inline constexpr wchar_t kDownloadLanguages[] = L"ID_LANGUAGES";
inline constexpr wchar_t kDownloadHelp[] = L"ID_HELP";
inline constexpr wchar_t kDownloadBetas[] = L"ID_BETAS";
inline constexpr wchar_t kDownloadSubmitFiles[] = L"ID_SUBMITFILES";
inline constexpr wchar_t kDefaultDownload[] = L"|ID_LANGUAGES|ID_HELP|ID_SUBMITFILES|";

struct DownloadOptions {
  bool languages;
  bool help;
  bool betas;
  bool submitFiles;
};
// An option is on when the value holds its token as a field; an empty value gives the defaults
// (languages, help and submission on, betas off).
DownloadOptions ParseDownload(const std::wstring& value);
// "|" followed by each enabled token and "|", in the order languages, help, betas, submission.
std::wstring FormatDownload(const DownloadOptions& options);

// The guard's autostart command in the Run key: the quoted full path followed by " /d=60".
std::wstring AutostartCommand(const std::wstring& guardPath);
// Whether a Run value is that command, compared without regard to case.
bool IsAutostartCommand(const std::wstring& value, const std::wstring& guardPath);

// News1 ... News5 "|caption|address|". The caption is trimmed and bounded. The address is kept only
// when it is a web address (http or https): the value comes with updates and is handed to the shell,
// which would start a program just as readily. An empty address opens nothing.
struct NewsLink {
  std::wstring caption;
  std::wstring address;
};
NewsLink ParseNews(const std::wstring& value);

// The vendor's web link for a topic ("home", "cc", "forum", "kb", "submit", "help"): the redirect
// address with p=VTDW, v=3.0, l=<language code>, t=<topic>, and "&refer=" + refer when refer is not
// empty. Every query value is URL-encoded (UTF-8, percent escapes).
std::wstring WebLink(const std::wstring& redirectAddress, const std::wstring& languageCode, const std::wstring& topic,
                     const std::wstring& refer);
// Percent-encoding of the UTF-8 form of text; only letters, digits and "-_.~" stay as they are.
std::wstring UrlEncode(const std::wstring& text);
// The value "refer" of section "general" of "skin.ini" in the program folder; empty when missing.
std::wstring SkinRefer(const std::wstring& programFolder);

// Deletes every "*.old" file directly in the folder (subfolders untouched); the number deleted.
int DeleteOldFiles(const std::wstring& folder);

// The programs to start again after an update: the entries of the bar-delimited list (file names
// relative to the program folder) as full paths. Entries that would leave the program folder (a
// drive, a leading backslash, "..") are dropped, and the list is bounded.
std::vector<std::wstring> RestartPaths(const std::wstring& list, const std::wstring& programFolder);

}  // namespace dw::console
