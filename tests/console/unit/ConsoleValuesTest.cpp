// The console's stored values: bar-delimited fields, last scan and update, window placement, update
// options, autostart command, news, web links, and the "*.old" clean-up.
#include "ConsoleValues.h"

#include <gtest/gtest.h>

#include "ScratchFolder.h"

namespace {

using namespace dw::console;

// Both outer bars are required, and a value that lacks one gives no fields at all instead of a
// partial list. Empty fields between bars are kept, because the callers read fields by position.
TEST(ConsoleValuesTest, BarFieldsOfGoodAndMalformedValues) {
  struct Case {
    const wchar_t* value;
    std::vector<std::wstring> fields;
  };
  // Two bars enclose one empty field, while a single bar encloses none: "||" gives one entry and
  // "|" gives an empty list.
  const Case cases[] = {
      {L"|a|b|c|", {L"a", L"b", L"c"}},
      {L"|a||c|", {L"a", L"", L"c"}},
      {L"||", {L""}},
      {L"|", {}},
      {L"", {}},
      {L"a|b|", {}},   // no leading bar
      {L"|a|b", {}},   // no trailing bar
      {L"plain", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(BarFields(c.value), c.fields) << c.value;
}

TEST(ConsoleValuesTest, LastScanParsesFormatsAndResets) {
  const std::optional<LastScanValue> scan = ParseLastScan(FormatLastScan(1709622249, 17));
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->endTime, 1709622249);
  EXPECT_EQ(scan->total, 17);
  EXPECT_EQ(FormatLastScan(1709622249, 17), L"|1709622249|17|");

  // Both numbers must fill their fields completely. Refused are a missing total, letters, a digit
  // followed by a letter, a negative total, a missing leading bar, a time too large for 64 bits
  // and a leading space.
  for (const wchar_t* broken : {L"", L"|1709622249|", L"|x|3|", L"|1709622249|3x|", L"|1709622249|-1|",
                                L"1709622249|3|", L"|99999999999999999999|3|", L"| 5|3|"}) {
    EXPECT_FALSE(ParseLastScan(broken)) << broken;
  }

  // Resetting replaces the total and keeps the time field as it is. An empty value has no time to
  // keep, so the field stays empty in "||0|".
  EXPECT_EQ(ResetLastScanCounter(L"|1709622249|17|"), L"|1709622249|0|");
  EXPECT_EQ(ResetLastScanCounter(L""), L"||0|");
}

TEST(ConsoleValuesTest, LastUpdatedIsStaleAfterMoreThanOneDay) {
  const int64_t now = 1709622249;
  EXPECT_EQ(ParseLastUpdated(L"|" + std::to_wstring(now) + L"|"), now);
  // Only the first field is read, and further fields do not make the value invalid.
  EXPECT_EQ(ParseLastUpdated(L"|1709622249|extra|"), 1709622249);
  EXPECT_FALSE(ParseLastUpdated(L""));
  EXPECT_FALSE(ParseLastUpdated(L"||"));
  EXPECT_FALSE(ParseLastUpdated(L"|soon|"));

  // The limit is 86400 seconds and must be exceeded: 86401 seconds are stale, 86400 are not.
  EXPECT_TRUE(UpdateIsStale(now - 25 * 3600, now));
  EXPECT_FALSE(UpdateIsStale(now - 23 * 3600, now));
  EXPECT_FALSE(UpdateIsStale(now - 86400, now));  // exactly one day is not more than one day
  EXPECT_TRUE(UpdateIsStale(now - 86401, now));
  EXPECT_FALSE(UpdateIsStale(now + 3600, now));   // a clock set back
  // The plain difference of these two values does not fit into 64 bits. If it wrapped to a
  // negative number, the oldest possible update would pass as fresh.
  EXPECT_TRUE(UpdateIsStale(INT64_MIN, INT64_MAX));
}

// The seconds already count the local clock, so no time zone is applied and the expected texts
// hold on every machine. The date is day, month and two-digit year; the hour has no leading zero
// and the seconds are dropped.
TEST(ConsoleValuesTest, ShortDateAndTimeOfKnownLocalSeconds) {
  struct Case {
    int64_t seconds;
    const wchar_t* date;
    const wchar_t* time;
  };
  // The limits are the years 1601 to 9999: 253402300800 is the first second of the year 10000, and
  // -11644473601 is the last one before 1601. Outside them both texts are empty. Times before 1970
  // are valid, so -1 is one second before midnight.
  const Case cases[] = {
      {1709622249, L"05.03.24", L"7:04"},   // 2024-03-05 07:04:09
      {946684740, L"31.12.99", L"23:59"},   // 1999-12-31 23:59:00
      {0, L"01.01.70", L"0:00"},
      {-1, L"31.12.69", L"23:59"},
      {253402300800, L"", L""},             // after 9999
      {-11644473601, L"", L""},             // before 1601
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortDateText(c.seconds), c.date) << c.seconds;
    EXPECT_EQ(ShortTimeText(c.seconds), c.time) << c.seconds;
  }
}

TEST(ConsoleValuesTest, PositionRoundTripsAndTakesTheLastFourAsNormalRectangle) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  placement.flags = WPF_SETMINPOSITION;
  placement.showCmd = SW_SHOWNORMAL;
  placement.ptMinPosition = POINT{-32000, -32000};
  placement.ptMaxPosition = POINT{-1, -1};
  placement.rcNormalPosition = RECT{100, 50, 900, 650};
  // The text has 15 fields: length, flags, show command, the minimised and maximised points, and
  // the normal rectangle written twice.
  const std::wstring text = FormatPosition(placement);
  EXPECT_EQ(text, L"|" + std::to_wstring(sizeof(placement)) + L"|1|1|-32000|-32000|-1|-1|100|50|900|650|100|50|900|650|");

  const std::optional<WINDOWPLACEMENT> read = ParsePosition(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->length, sizeof(WINDOWPLACEMENT));
  EXPECT_EQ(read->flags, placement.flags);
  EXPECT_EQ(read->showCmd, placement.showCmd);
  EXPECT_EQ(read->ptMinPosition.x, -32000);
  EXPECT_EQ(read->ptMaxPosition.y, -1);
  EXPECT_TRUE(EqualRect(&read->rcNormalPosition, &placement.rcNormalPosition));

  // The two rectangles differ here, 1,2,3,4 and 10,20,300,400, which shows that the last four
  // fields decide.
  const std::optional<WINDOWPLACEMENT> lastFour = ParsePosition(L"|44|0|1|0|0|0|0|1|2|3|4|10|20|300|400|");
  ASSERT_TRUE(lastFour);
  const RECT expected{10, 20, 300, 400};
  EXPECT_TRUE(EqualRect(&lastFour->rcNormalPosition, &expected));
}

TEST(ConsoleValuesTest, PositionRejectsShortNonNumericAndEmptyValues) {
  // One bad field rejects the whole position. The third value has left and right both at 10 and so
  // no width, and the fourth has a bottom edge that does not fit into 32 bits.
  for (const wchar_t* broken : {L"|44|0|1|0|0|0|0|1|2|3|4|10|20|300|",        // 14 fields
                                L"|44|0|1|0|0|0|0|1|2|3|4|10|20|300|abc|",     // not a number
                                L"|44|0|1|0|0|0|0|1|2|3|4|10|20|10|400|",      // no width
                                L"|44|0|1|0|0|0|0|1|2|3|4|10|20|300|99999999999|", L""}) {
    EXPECT_FALSE(ParsePosition(broken)) << broken;
  }
}

TEST(ConsoleValuesTest, PositionCannotHideTheWindow) {
  struct Case {
    const wchar_t* showCmd;
    UINT expected;
  };
  // A stored 0 is SW_HIDE and would start the console without a visible window. It becomes a
  // normal window, as do the unknown 99 and -3, while 3 stays maximised.
  const Case cases[] = {{L"0", SW_SHOWNORMAL}, {L"99", SW_SHOWNORMAL}, {L"-3", SW_SHOWNORMAL}, {L"3", SW_SHOWMAXIMIZED}};
  for (const Case& c : cases) {
    const std::optional<WINDOWPLACEMENT> read =
        ParsePosition(std::wstring(L"|7|255|") + c.showCmd + L"|0|0|0|0|1|2|3|4|10|20|300|400|");
    ASSERT_TRUE(read) << c.showCmd;
    EXPECT_EQ(read->showCmd, c.expected) << c.showCmd;
    // The stored length of 7 is ignored in favour of the structure's real size, which
    // SetWindowPlacement needs.
    EXPECT_EQ(read->length, sizeof(WINDOWPLACEMENT));
    // The stored flags 255 are reduced to the two bits accepted here, 1 and 2, which gives 3.
    EXPECT_EQ(read->flags, static_cast<UINT>(WPF_SETMINPOSITION | WPF_RESTORETOMAXIMIZED));
  }
}

TEST(ConsoleValuesTest, DownloadDefaultsAndTableOrder) {
  // An empty value means that nothing was stored yet and gives the defaults. It differs from a
  // single bar, which means that every option was switched off.
  const DownloadOptions defaults = ParseDownload(L"");
  EXPECT_TRUE(defaults.languages);
  EXPECT_TRUE(defaults.help);
  EXPECT_FALSE(defaults.betas);
  EXPECT_TRUE(defaults.submitFiles);
  EXPECT_EQ(FormatDownload(defaults), kDefaultDownload);

  struct Case {
    DownloadOptions options;
    const wchar_t* text;
  };
  // Writing follows a fixed order of languages, help, betas and submitted files, and leaves out
  // the options that are off. Each row is also read back, so the names used for writing and
  // reading must agree.
  const Case cases[] = {
      {{true, true, true, true}, L"|ID_LANGUAGES|ID_HELP|ID_BETAS|ID_SUBMITFILES|"},
      {{false, false, true, true}, L"|ID_BETAS|ID_SUBMITFILES|"},
      {{true, false, false, false}, L"|ID_LANGUAGES|"},
      {{false, false, false, false}, L"|"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDownload(c.options), c.text);
    const DownloadOptions read = ParseDownload(c.text);
    EXPECT_EQ(read.languages, c.options.languages) << c.text;
    EXPECT_EQ(read.help, c.options.help) << c.text;
    EXPECT_EQ(read.betas, c.options.betas) << c.text;
    EXPECT_EQ(read.submitFiles, c.options.submitFiles) << c.text;
  }
  // Order in the stored value does not matter.
  const DownloadOptions shuffled = ParseDownload(L"|ID_SUBMITFILES|ID_BETAS|");
  EXPECT_TRUE(shuffled.betas && shuffled.submitFiles && !shuffled.languages && !shuffled.help);
}

TEST(ConsoleValuesTest, AutostartCommandComparesWithoutCase) {
  const std::wstring guard = L"C:\\Program Files\\Vantrel\\vtdwsentry.exe";
  // The quotes keep a path with spaces in one piece, and the argument belongs to the command. The
  // comparison ignores case but insists on quotes, argument and folder.
  EXPECT_EQ(AutostartCommand(guard), L"\"C:\\Program Files\\Vantrel\\vtdwsentry.exe\" /d=60");
  EXPECT_TRUE(IsAutostartCommand(L"\"c:\\PROGRAM FILES\\vantrel\\VTDWSENTRY.EXE\" /D=60", guard));
  EXPECT_FALSE(IsAutostartCommand(L"C:\\Program Files\\Vantrel\\vtdwsentry.exe /d=60", guard));  // unquoted
  EXPECT_FALSE(IsAutostartCommand(L"\"C:\\Program Files\\Vantrel\\vtdwsentry.exe\"", guard));
  EXPECT_FALSE(IsAutostartCommand(L"\"C:\\Other\\vtdwsentry.exe\" /d=60", guard));
  // An empty guard path never matches, although this text is just what an empty path between
  // quotes would look like.
  EXPECT_FALSE(IsAutostartCommand(L"\"\" /d=60", L""));
}

TEST(ConsoleValuesTest, NewsCaptionIsTrimmedAndOnlyWebAddressesOpen) {
  struct Case {
    const wchar_t* value;
    const wchar_t* caption;
    const wchar_t* address;
  };
  // Spaces and tabs around the caption are removed. An address is kept if it starts with http or
  // https in either case; another kind of address is dropped while its caption stays. Without the
  // outer bars there is neither caption nor address.
  const Case cases[] = {
      {L"|  New signatures \t|https://example.test/news?id=1|", L"New signatures", L"https://example.test/news?id=1"},
      {L"|Old site|HTTP://example.test/|", L"Old site", L"HTTP://example.test/"},
      {L"|||", L"", L""},
      {L"", L"", L""},
      {L"|Caption only|", L"Caption only", L""},
      {L"|Run me|C:\\Windows\\System32\\calc.exe|", L"Run me", L""},
      {L"|Script|file:///C:/evil.hta|", L"Script", L""},
      {L"not|bar|delimited", L"", L""},
  };
  for (const Case& c : cases) {
    const NewsLink link = ParseNews(c.value);
    EXPECT_EQ(link.caption, c.caption) << c.value;
    EXPECT_EQ(link.address, c.address) << c.value;
  }
  // A caption is cut to 256 characters, and the cut does not harm the parsing of the value.
  EXPECT_EQ(ParseNews(L"|" + std::wstring(5000, L'x') + L"|https://a.test/|").caption.size(), 256u);
}

TEST(ConsoleValuesTest, WebLinkEncodesEveryQueryValue) {
  EXPECT_EQ(WebLink(L"https://redirect.test/go.php", L"en-us", L"home", L""),
            L"https://redirect.test/go.php?p=VTDW&v=3.0&l=en-us&t=home");
  // A base address that already has a query is continued with "&" instead of a second "?". The
  // refer key appears only if there is a partner text, as the call above without one shows.
  EXPECT_EQ(WebLink(L"https://redirect.test/go.php?x=1", L"de-de", L"kb", L"partner"),
            L"https://redirect.test/go.php?x=1&p=VTDW&v=3.0&l=de-de&t=kb&refer=partner");
  // "&" and spaces would start new keys or break the address; "é" and "€" go out as UTF-8.
  EXPECT_EQ(WebLink(L"https://r.test/", L"fr&t=x", L"forum", L"Caf\u00e9 & Bar \u20ac/1"),
            L"https://r.test/?p=VTDW&v=3.0&l=fr%26t%3Dx&t=forum&refer=Caf%C3%A9%20%26%20Bar%20%E2%82%AC%2F1");
  // This character is a surrogate pair in UTF-16. The pair has to become one UTF-8 sequence of
  // four bytes; encoding each half alone would give six bytes that are not valid UTF-8.
  EXPECT_EQ(UrlEncode(L"\U0001F600"), L"%F0%9F%98%80");
  EXPECT_EQ(UrlEncode(std::wstring(1, static_cast<wchar_t>(0xD800))), L"%EF%BF%BD");  // lone surrogate
}

TEST(ConsoleValuesTest, SkinReferFromTheProgramFolder) {
  dwtest::TempFolder folder;
  ASSERT_TRUE(folder.Created());
  // A folder without skin.ini gives an empty text, not an error.
  EXPECT_EQ(SkinRefer(folder.Path()), L"");
  ASSERT_TRUE(dwtest::WriteUtf16(folder / L"skin.ini", L"[general]\r\nname=Blue\r\nrefer=partner 7\r\n"));
  EXPECT_EQ(SkinRefer(folder.Path()), L"partner 7");
  // The folder is accepted with and without a closing backslash.
  EXPECT_EQ(SkinRefer(folder.Path() + L"\\"), L"partner 7");
}

TEST(ConsoleValuesTest, DeleteOldFilesRemovesOnlyOldFilesOfTheFolder) {
  dwtest::TempFolder folder;
  ASSERT_TRUE(folder.Created());
  ASSERT_TRUE(CreateDirectoryW((folder / L"sub").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((folder / L"folder.old").c_str(), nullptr));
  // Windows can match the pattern "*.old" against short 8.3 names too, where "keep.olde" may end
  // in ".OLD", so the real ending has to be compared. "old" has no dot, "folder.old" is a folder,
  // and the file in "sub" would be reached only by descending.
  for (const wchar_t* name : {L"vtdialward.exe.old", L"engine.dll.OLD", L"keep.exe", L"keep.olde", L"old",
                              L"sub\\inner.old"}) {
    ASSERT_TRUE(dwtest::WriteBytes(folder / name, "x")) << name;
  }
  // The result counts the deleted files: the two whose names end in .old in either case.
  EXPECT_EQ(DeleteOldFiles(folder.Path()), 2);
  EXPECT_FALSE(dwtest::FileExists(folder / L"vtdialward.exe.old"));
  EXPECT_FALSE(dwtest::FileExists(folder / L"engine.dll.OLD"));
  for (const wchar_t* kept : {L"keep.exe", L"keep.olde", L"old", L"sub\\inner.old", L"folder.old"}) {
    EXPECT_TRUE(dwtest::FileExists(folder / kept)) << kept;
  }
  EXPECT_EQ(DeleteOldFiles(folder / L"missing"), 0);
}

TEST(ConsoleValuesTest, RestartPathsStayInTheProgramFolder) {
  const std::vector<std::wstring> paths = RestartPaths(
      L"|vtdwsentry.exe||Tools\\vtwizard.exe|..\\outside.exe|C:\\Windows\\notepad.exe|\\\\server\\x.exe|"
      L"Tools\\..\\..\\up.exe|file.exe:stream| vthost.exe |",
      L"C:\\Program Files\\Vantrel");
  const std::vector<std::wstring> expected = {L"C:\\Program Files\\Vantrel\\vtdwsentry.exe",
                                              L"C:\\Program Files\\Vantrel\\Tools\\vtwizard.exe",
                                              L"C:\\Program Files\\Vantrel\\vthost.exe"};
  EXPECT_EQ(paths, expected);
  EXPECT_TRUE(RestartPaths(L"not bar delimited", L"C:\\P\\").empty());
  std::wstring many = L"|";
  for (int i = 0; i < 500; ++i) many += L"a.exe|";
  // The list stops at 64 paths. Repeated names are not merged, otherwise these 500 equal entries
  // would give one.
  EXPECT_EQ(RestartPaths(many, L"C:\\P\\").size(), 64u);
}

}  // namespace
