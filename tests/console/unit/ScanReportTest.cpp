// The scan report: its lines, the file it is saved in, and the quarantine section.
#include "ScanReport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "ScratchFolder.h"

namespace dw::console {
namespace {

using Lines = std::vector<std::wstring>;

constexpr int64_t kMarch5th2026At090703 = 1772701623;  // local clock, seconds since 1970

SYSTEMTIME MakeTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  // The fields are not checked, so the tests can also build impossible times, such as one with 300
  // seconds.
  SYSTEMTIME time{};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  time.wSecond = second;
  return time;
}

// The file's bytes as UTF-16 units, byte-order mark included.
std::wstring FileAsUtf16(const std::wstring& path) {
  const std::string bytes = dwtest::ReadBytes(path);
  // The size is halved with rounding down, so a single odd byte at the end would be ignored.
  std::wstring text(bytes.size() / 2, L'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  return text;
}

TEST(ScanReportText, LookupWinsAndMissingTextsFallBackToEnglish) {
  // An empty result is how a lookup says that it has no text for a key.
  const TextLookup german = [](const wchar_t* key) {
    return std::wstring(key) == L"msgOn" ? std::wstring(L"Ein") : std::wstring();
  };
  EXPECT_EQ(ReportText(german, L"msgOn"), L"Ein");
  // The lookup has nothing for this key, so the built-in English text is used. The same happens
  // without a lookup, and a key that is unknown to both gives an empty text.
  EXPECT_EQ(ReportText(german, L"msgOff"), L"Off");
  EXPECT_EQ(ReportText(nullptr, L"msgQuarantined"), L"quarantined:");
  EXPECT_EQ(ReportText(nullptr, L"msgDialWardVersion"), L"Vantrel DialWard - Version");
  EXPECT_EQ(ReportText(nullptr, L"msgNoSuchText"), L"");
}

// One row of the object list test. Folders and files are bar-delimited lists, and the expected
// text starts with the space that separates it from "Objects:" in the report.
struct ObjectCase {
  bool memory;
  const wchar_t* folders;
  const wchar_t* files;
  const wchar_t* expected;
};

TEST(ScanReportText, ObjectTextListsMemoryFoldersAndFiles) {
  // The order is memory, folders, files, joined by a comma and a space. Empty entries are skipped,
  // so "|D:\||E:\|" adds two folders and no stray comma. With nothing selected only the leading
  // space remains.
  const ObjectCase cases[] = {
      {true, L"", L"", L" Memory"},
      {true, L"|C:\\|D:\\|", L"", L" Memory, C:\\, D:\\"},
      {false, L"", L"", L" "},
      {false, L"|", L"|", L" "},  // lists started but left without entries
      {false, L"|C:\\|", L"|C:\\a.exe|", L" C:\\, C:\\a.exe"},
      {true, L"|D:\\||E:\\|", L"|C:\\x.exe|", L" Memory, D:\\, E:\\, C:\\x.exe"},
      {false, L"", L"|C:\\M\u00fcll\\\u65e5\u672c.exe|", L" C:\\M\u00fcll\\\u65e5\u672c.exe"},
  };
  for (const ObjectCase& c : cases) {
    EXPECT_EQ(ObjectText(nullptr, c.memory, c.folders, c.files), c.expected)
        << "memory " << c.memory << ", folders " << c.folders << ", files " << c.files;
  }
}

TEST(ScanReportTime, LocalSecondsAreTheLocalWallClock) {
  const std::optional<SYSTEMTIME> time = LocalSecondsToSystemTime(kMarch5th2026At090703);
  ASSERT_TRUE(time);
  EXPECT_EQ(time->wYear, 2026);
  EXPECT_EQ(time->wMonth, 3);
  EXPECT_EQ(time->wDay, 5);
  EXPECT_EQ(time->wHour, 9);
  EXPECT_EQ(time->wMinute, 7);
  EXPECT_EQ(time->wSecond, 3);
  // Times before 1970 are refused here, unlike in the console's short date texts. 2^40 seconds lie
  // tens of thousands of years ahead and are refused as well.
  EXPECT_FALSE(LocalSecondsToSystemTime(-1));
  EXPECT_FALSE(LocalSecondsToSystemTime(int64_t{1} << 40));
}

// The local wall clock as seconds since 1970, as the system converts it.
int64_t LocalClockSeconds() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  FILETIME asFileTime{};
  SystemTimeToFileTime(&now, &asFileTime);
  const ULARGE_INTEGER units{{asFileTime.dwLowDateTime, asFileTime.dwHighDateTime}};
  // A FILETIME counts steps of 100 nanoseconds since 1601. Ten million of them make a second, and
  // 11644473600 seconds lie between 1601 and 1970. The local time goes in without a time zone
  // step, so the result counts the local clock.
  return static_cast<int64_t>(units.QuadPart / 10000000) - 11644473600;
}

TEST(ScanReportTime, NowIsTheLocalClock) {
  // The clock may move on to the next second between the calls, so the value is held between two
  // readings instead of being compared with one.
  const int64_t before = LocalClockSeconds();
  const int64_t now = LocalSecondsNow();
  const int64_t after = LocalClockSeconds();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

TEST(ScanReportTime, DateTimeUsesTheUsersShortDateAndLongTime) {
  const SYSTEMTIME time = MakeTime(2026, 3, 5, 9, 7, 3);
  wchar_t date[128] = {};
  wchar_t clock[128] = {};
  // The expected text comes from the same system settings, so the test holds for any date and time
  // format the user has chosen.
  ASSERT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, 128), 0);
  ASSERT_GT(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, clock, 128), 0);
  EXPECT_EQ(UserDateTimeText(kMarch5th2026At090703), std::wstring(date) + L" " + clock);
  EXPECT_EQ(UserDateTimeText(-5), L"");
}

TEST(ScanReportTime, DurationIsALengthNotATimeOfDay) {
  // 3723 seconds are 1 hour, 2 minutes and 3 seconds. The duration is compared with that time of
  // day, formatted with 24 hours and without a marker.
  const SYSTEMTIME oneHourTwoMinutesThree = MakeTime(2000, 1, 1, 1, 2, 3);
  wchar_t clock[128] = {};
  ASSERT_GT(GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER, &oneHourTwoMinutesThree,
                           nullptr, clock, 128),
            0);
  // A format that ends with the AM or PM marker can leave a space behind once the marker is
  // suppressed, and the duration text must not have one.
  std::wstring expected = clock;
  while (!expected.empty() && expected.back() == L' ') expected.pop_back();
  const std::wstring oneHour = UserDurationText(3723);
  EXPECT_EQ(oneHour, expected);
  EXPECT_NE(oneHour.find(L"02"), std::wstring::npos) << oneHour;
  // Five minutes never read as twelve o'clock, and no marker follows.
  const std::wstring fiveMinutes = UserDurationText(300);
  // On a 12-hour clock five minutes after midnight would read 12:05, which is wrong for a length
  // of time.
  EXPECT_EQ(fiveMinutes.find(L"12"), std::wstring::npos) << fiveMinutes;
  EXPECT_EQ(fiveMinutes.find(L"M"), std::wstring::npos) << fiveMinutes;
  // A day and more does not wrap around to the hours.
  EXPECT_EQ(UserDurationText(86400 + 3723), L"1d " + oneHour);
  // A negative duration, as when the clock was set back during a scan, is shown as zero.
  EXPECT_EQ(UserDurationText(-20), UserDurationText(0));
}

TEST(ScanReportLines, HeaderDetectionsAndFooterInOrder) {
  TScanReport report(nullptr);
  // The settings 0x39 contain both 0x01 and 0x10, so archives and streams are reported as on.
  report.WriteHeader(L"|1772600000|", 0x39, true, L"|C:\\|D:\\|", L"", kMarch5th2026At090703);
  report.AddDetection(L"C:\\dial.exe", L"Dialer.Generic");
  report.AddDetection(L"[1234] C:\\mem.exe", L"Dialer.Mem");
  const int64_t end = kMarch5th2026At090703 + 3723;
  report.WriteFooter({.filesScanned = 11, .processesScanned = 2, .filesFound = 1, .processesFound = 1},
                     kMarch5th2026At090703, end);
  // Some lines carry line breaks of their own. Saving adds another break to each line, and these
  // extra ones become the blank lines between the sections. They are part of the format and must
  // stay where they are.
  const Lines expected = {
      L"Vantrel DialWard - Version 3.0",
      L"Last update: " + UserDateTimeText(1772600000) + L"\r\n",
      L"Scan settings:\r\n",
      L"Objects: Memory, C:\\, D:\\",
      L"Scan archives: On",
      L"ADS Scan: On",
      L"",
      L"Scan start:\t" + UserDateTimeText(kMarch5th2026At090703) + L"\r\n",
      L"C:\\dial.exe \tdetected: Dialer.Generic",
      L"[1234] C:\\mem.exe \tdetected: Dialer.Mem",
      L"\r\nScanned\r\n",
      L"Files: \t11",
      L"Processes: \t2\r\n",
      L"Found\r\n",
      L"Files: \t1",
      L"Processes: \t1",
      L"\r\nScan end:\t" + UserDateTimeText(end),
      L"Scan time:\t" + UserDurationText(3723),
  };
  EXPECT_EQ(report.Lines(), expected);
  // If this time could not be formatted, both sides of the comparison above would hold the same
  // empty text and the mistake would go unseen.
  EXPECT_FALSE(UserDateTimeText(1772600000).empty());
}

TEST(ScanReportLines, TranslatedTextsReplaceTheDefaults) {
  TScanReport report([](const wchar_t* key) {
    return std::wstring(key) == L"msgDetected" ? std::wstring(L"gefunden:") : std::wstring();
  });
  report.AddDetection(L"C:\\a.exe", L"D");
  // A detection can be added without a header, and only the translated word changes, not the tab
  // or the spacing.
  EXPECT_EQ(report.Lines(), Lines{L"C:\\a.exe \tgefunden: D"});
}

TEST(ScanReportLines, LastUpdateThatIsNoTimeShowsNotAvailable) {
  // The time must be a whole, non-negative number between bars that lies before the year 10000.
  // 253402300800 is the first second past that limit, and the last value is a good number without
  // its bars.
  const wchar_t* values[] = {L"", L"garbage", L"||", L"|abc|", L"|-5|", L"|12x|", L"|99999999999999999999|",
                             L"|253402300800|", L"1772701623"};
  for (const wchar_t* value : values) {
    TScanReport report(nullptr);
    report.WriteHeader(value, 0, false, L"", L"", kMarch5th2026At090703);
    ASSERT_GE(report.Lines().size(), 2u);
    EXPECT_EQ(report.Lines()[1], L"Last update: N/A\r\n") << value;
  }
  TScanReport report(nullptr);
  // Only the first field counts, so a second field does not spoil the date.
  report.WriteHeader(L"|1772701623|7|", 0, false, L"", L"", kMarch5th2026At090703);
  EXPECT_EQ(report.Lines()[1], L"Last update: " + UserDateTimeText(kMarch5th2026At090703) + L"\r\n");
}

TEST(ScanReportLines, ArchivesAndStreamsFollowTheirSettingsBits) {
  struct Case {
    int32_t settings;
    const wchar_t* archives;
    const wchar_t* streams;
  };
  // 0x01 stands for archives and 0x10 for streams. 0x28 contains neither; adding 0x01 gives 0x29
  // and adding 0x10 gives 0x38. The row 0x11 has both without the other bits, so those must not
  // matter.
  const Case cases[] = {
      {0x28, L"Scan archives: Off", L"ADS Scan: Off"},
      {0x29, L"Scan archives: On", L"ADS Scan: Off"},
      {0x38, L"Scan archives: Off", L"ADS Scan: On"},
      {0x11, L"Scan archives: On", L"ADS Scan: On"},
  };
  for (const Case& c : cases) {
    TScanReport report(nullptr);
    report.WriteHeader(L"", c.settings, false, L"", L"", kMarch5th2026At090703);
    ASSERT_GE(report.Lines().size(), 6u);
    EXPECT_EQ(report.Lines()[4], c.archives) << c.settings;
    EXPECT_EQ(report.Lines()[5], c.streams) << c.settings;
  }
}

TEST(ScanReportName, DefaultNameFromTheScanStart) {
  struct Case {
    SYSTEMTIME start;
    const wchar_t* expected;
  };
  // The name holds two digits each for year, month, day, hour, minute and second. A field that is
  // out of range becomes 00 on its own and the others keep their values, so the name always has
  // the same length.
  const Case cases[] = {
      {MakeTime(2026, 3, 5, 9, 7, 3), L"vtscan_260305-090703.txt"},
      {MakeTime(1999, 12, 31, 23, 59, 59), L"vtscan_991231-235959.txt"},
      {MakeTime(2000, 1, 1, 0, 0, 0), L"vtscan_000101-000000.txt"},
      {MakeTime(12345, 1, 1, 0, 0, 0), L"vtscan_000101-000000.txt"},  // not four digits
      {MakeTime(2026, 3, 5, 9, 7, 300), L"vtscan_260305-090700.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultReportName(c.start), c.expected);
}

TEST(ScanReportFolders, DocumentsFoldersAreCreated) {
  // Asking for the path also creates the folders in the documents of the user who runs the test,
  // and the test leaves them there.
  const std::wstring report = LastScanReportPath();
  const std::wstring logs = L"\\Vantrel DialWard\\Logs\\LastScan.txt";
  // The lengths are compared first because the subtraction below would wrap around for a shorter
  // path.
  ASSERT_GT(report.size(), logs.size());
  EXPECT_EQ(report.substr(report.size() - logs.size()), logs);
  EXPECT_TRUE(dw::IsExistingFolder(report.substr(0, report.size() - std::wstring(L"\\LastScan.txt").size())));

  const std::wstring reports = ReportsFolder();
  const std::wstring tail = L"\\Vantrel DialWard\\Reports\\";
  ASSERT_GT(reports.size(), tail.size());
  // The reports folder is returned with a closing backslash, while the last scan's path names a
  // file.
  EXPECT_EQ(reports.substr(reports.size() - tail.size()), tail);
  EXPECT_TRUE(dw::IsExistingFolder(reports));
  // Both live in the same product folder of the documents.
  EXPECT_EQ(report.substr(0, report.size() - logs.size()), reports.substr(0, reports.size() - tail.size()));
}

// Gives each test that writes reports a temporary folder of its own, so these tests do not touch
// the user's last report.
class ScanReportFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.Created()); }
  std::wstring Path(const wchar_t* name) const { return folder_ / name; }

  dwtest::TempFolder folder_;
};

TEST_F(ScanReportFile, SavedAsUtf16WithByteOrderMarkAndLineBreaks) {
  const std::wstring path = Path(L"LastScan.txt");
  const std::wstring unicodePath = L"C:\\M\u00fcll\\\u65e5\u672c.exe \tdetected: X";
  ASSERT_TRUE(SaveReportLines(path, {L"A", L"B\r\n", unicodePath}));

  const std::string bytes = dwtest::ReadBytes(path);
  ASSERT_GE(bytes.size(), 2u);
  // The length is passed because the text contains zero bytes further on, and a plain literal
  // would end at the first one.
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
  EXPECT_EQ(bytes.substr(2, 6), std::string("A\0\r\0\n\0", 6));
  EXPECT_EQ(FileAsUtf16(path), L"\uFEFFA\r\nB\r\n\r\n" + unicodePath + L"\r\n");

  const auto loaded = LoadReportLines(path);
  ASSERT_TRUE(loaded);
  // Saving and loading is not an exact round trip. The line "B\r\n" receives a second break on
  // saving and comes back as two lines, "B" and an empty one. Three lines went in and four come
  // out.
  EXPECT_EQ(*loaded, (Lines{L"A", L"B", L"", unicodePath}));
}

TEST_F(ScanReportFile, EmptyReportIsJustTheByteOrderMark) {
  const std::wstring path = Path(L"empty.txt");
  ASSERT_TRUE(SaveReportLines(path, {}));
  EXPECT_EQ(dwtest::ReadBytes(path), std::string("\xFF\xFE", 2));
  const auto loaded = LoadReportLines(path);
  ASSERT_TRUE(loaded);
  // A file with only the mark has no lines at all, not one empty line.
  EXPECT_TRUE(loaded->empty());
}

TEST_F(ScanReportFile, ReadOnlyReportIsReplacedByACompleteOne) {
  const std::wstring path = Path(L"LastScan.txt");
  ASSERT_TRUE(SaveReportLines(path, {L"old report"}));
  // Windows refuses to open a read-only file for writing, so the old report has to be removed from
  // its name before the new one can be written.
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));

  ASSERT_TRUE(SaveReportLines(path, {L"new report"}));
  EXPECT_EQ(FileAsUtf16(path), L"\uFEFFnew report\r\n");
  // The old report was deleted, or moved aside where the system refuses to delete it.
  const std::wstring aside = path + L".old";
  if (dwtest::FileExists(aside)) {
    EXPECT_EQ(FileAsUtf16(aside), L"\uFEFFold report\r\n");
  }
}

TEST_F(ScanReportFile, FailedSaveReportsFailureAndLeavesNoPartialFile) {
  // The folder does not exist.
  const std::wstring missing = Path(L"no such folder\\LastScan.txt");
  // The save does not create missing folders.
  EXPECT_FALSE(SaveReportLines(missing, {L"x"}));
  EXPECT_FALSE(dwtest::FileExists(missing));

  // A folder stands under the name; it is not moved or removed.
  const std::wstring folder = Path(L"LastScan.txt");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  EXPECT_FALSE(SaveReportLines(folder, {L"x"}));
  EXPECT_TRUE(dw::IsExistingFolder(folder));
  EXPECT_FALSE(dwtest::FileExists(folder + L".old"));

  // Another program holds the file without sharing: it can be neither written, deleted nor moved.
  const std::wstring held = Path(L"held.txt");
  ASSERT_TRUE(SaveReportLines(held, {L"kept"}));
  {
    // A share mode of 0 blocks every other open of the file, including the one that deleting or
    // renaming needs.
    dw::ScopedFileHandle holder(CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    EXPECT_FALSE(SaveReportLines(held, {L"replaced"}));
  }
  // The holder has to be closed first, hence the inner block, because reading the file would fail
  // too. The old text must be complete: a failed save may not cut it short.
  EXPECT_EQ(FileAsUtf16(held), L"\uFEFFkept\r\n");
  EXPECT_FALSE(dwtest::FileExists(held + L".old"));
}

TEST_F(ScanReportFile, LoadRejectsMissingAndOversizedFiles) {
  EXPECT_FALSE(LoadReportLines(Path(L"missing.txt")));
  // A folder under the given path is refused like a missing file.
  EXPECT_FALSE(LoadReportLines(folder_.Path()));

  const std::wstring big = Path(L"big.txt");
  {
    dw::ScopedFileHandle file(CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file);
    LARGE_INTEGER size{};
    // The file is made two bytes too long by moving its end, without writing any data. It is
    // closed before loading, so its size is the reason for the refusal and not a sharing conflict.
    size.QuadPart = static_cast<LONGLONG>(kMaxReportFileBytes) + 2;
    ASSERT_TRUE(SetFilePointerEx(file.Get(), size, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file.Get()));
  }
  EXPECT_FALSE(LoadReportLines(big));
}

TEST_F(ScanReportFile, LoadTakesAnsiTextsAndLastLinesWithoutBreak) {
  const std::wstring ansi = Path(L"ansi.txt");
  ASSERT_TRUE(dwtest::WriteBytes(ansi, "first\r\n\r\nlast"));
  // Without the byte-order mark the text is read as ANSI. The last line counts although no break
  // follows it, and the blank line in the middle is kept.
  EXPECT_EQ(LoadReportLines(ansi), (Lines{L"first", L"", L"last"}));

  const std::wstring odd = Path(L"odd.txt");
  // The literal is split after \xFE because the "a" would otherwise be read as a further hex
  // digit. The 11 bytes are the mark, four complete units and half a unit, which is dropped.
  ASSERT_TRUE(dwtest::WriteBytes(odd, std::string("\xFF\xFE" "a\0\r\0\n\0b\0\x01", 11)));
  EXPECT_EQ(LoadReportLines(odd), (Lines{L"a", L"b"}));
}

// A scan report as the scan leaves it on disk.
Lines SavedScanReport(const std::wstring& path) {
  TScanReport report(nullptr);
  report.WriteHeader(L"|1772600000|", 0x39, true, L"|C:\\|", L"", kMarch5th2026At090703);
  report.AddDetection(L"C:\\a.exe", L"Dialer.A");
  report.AddDetection(L"C:\\b.exe", L"Dialer.B");
  report.AddDetection(L"[42] C:\\c.exe", L"Dialer.C");
  report.WriteFooter({.filesScanned = 3, .processesScanned = 4, .filesFound = 2, .processesFound = 1},
                     kMarch5th2026At090703, kMarch5th2026At090703 + 61);
  EXPECT_TRUE(SaveReportLines(path, report.Lines()));
  // The lines are returned as loaded, not as written, because lines with breaks of their own have
  // been split by then. Later comparisons with the file need this form.
  return LoadReportLines(path).value_or(Lines{});
}

void QuarantineAndSave(const std::wstring& path, const std::vector<std::pair<std::wstring, std::wstring>>& batch,
                       int total) {
  // A report that cannot be loaded counts as empty, so the section is still written.
  Lines lines = LoadReportLines(path).value_or(Lines{});
  // The total covers all objects quarantined so far, not just this batch, and goes into the
  // summary as given.
  AddQuarantineBatch(lines, nullptr, batch, total);
  ASSERT_TRUE(SaveReportLines(path, lines));
}

TEST_F(ScanReportFile, QuarantiningTwiceKeepsOneSectionCountingBoth) {
  const std::wstring path = Path(L"LastScan.txt");
  const Lines scanned = SavedScanReport(path);
  ASSERT_FALSE(scanned.empty());
  // Searching backwards from position 0 can match only at the start, so this tests how the line
  // begins.
  ASSERT_EQ(scanned.back().rfind(L"Scan time:\t", 0), 0u);  // the footer's last line

  QuarantineAndSave(path, {{L"[42] C:\\c.exe", L"Dialer.C"}, {L"C:\\b.exe", L"Dialer.B"}}, 2);
  // The second batch has one entry but passes 3, the two from before plus this one.
  QuarantineAndSave(path, {{L"C:\\a.exe", L"Dialer.A"}}, 3);

  Lines expected = scanned;
  // The second call removes the old summary, puts its entry after the earlier two and writes one
  // new summary at the end. Without that the file would hold two sections, with the counts 2 and
  // 3.
  expected.insert(expected.end(), {L"", L"[42] C:\\c.exe\tquarantined: Dialer.C", L"C:\\b.exe\tquarantined: Dialer.B",
                                   L"C:\\a.exe\tquarantined: Dialer.A", L"", L"quarantined:", L"", L"Files: \t3"});
  EXPECT_EQ(LoadReportLines(path), expected);
}

TEST(ScanReportQuarantine, LinesAfterTheOldSummaryStay) {
  // The notes stand behind the old summary. The new entry goes in before the summary, the count
  // changes from 1 to 2, and the notes keep their place after it.
  Lines lines = {L"Scan time:\t0:01:01", L"", L"C:\\a.exe\tquarantined: A", L"", L"quarantined:", L"",
                 L"Files: \t1", L"note one", L"note two"};
  AddQuarantineBatch(lines, nullptr, {{L"C:\\b.exe", L"B"}}, 2);
  EXPECT_EQ(lines, (Lines{L"Scan time:\t0:01:01", L"", L"C:\\a.exe\tquarantined: A", L"C:\\b.exe\tquarantined: B",
                          L"", L"quarantined:", L"", L"Files: \t2", L"note one", L"note two"}));
}

TEST(ScanReportQuarantine, SummaryCutShortIsReplacedAndTranslatedTextsAreUsed) {
  const TextLookup german = [](const wchar_t* key) {
    const std::wstring name = key;
    if (name == L"msgQuarantined") return std::wstring(L"isoliert:");
    if (name == L"msgFiles") return std::wstring(L"Dateien:");
    return std::wstring();
  };
  // The old summary ends after its heading and has no count. It is found by the heading in the
  // current language and replaced by a complete one, so the heading does not appear twice.
  Lines lines = {L"x", L"", L"C:\\a.exe\tisoliert: A", L"", L"isoliert:"};
  AddQuarantineBatch(lines, german, {{L"C:\\b.exe", L"B"}}, 2);
  EXPECT_EQ(lines, (Lines{L"x", L"", L"C:\\a.exe\tisoliert: A", L"C:\\b.exe\tisoliert: B", L"", L"isoliert:", L"",
                          L"Dateien: \t2"}));
}

TEST(ScanReportQuarantine, EmptyBatchChangesNothing) {
  const Lines report = {L"Scan time:\t0:01:01"};
  Lines lines = report;
  // Without new entries not even an empty section or a count of 0 is added.
  AddQuarantineBatch(lines, nullptr, {}, 0);
  EXPECT_EQ(lines, report);
}

}  // namespace
}  // namespace dw::console
