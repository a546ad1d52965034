// The console end to end: vtdialward.exe with the engine in one program folder, driven by window
// messages the way the guard's tray menu and automation clients reach it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ConsoleDriver.h"
#include "ConsoleService.h"
#include "FileSystem.h"
#include "ProductRegistry.h"
#include "RulesHelper.h"
#include "ScratchFolder.h"

namespace {

using namespace consoletest;

constexpr UINT kMsgScanNow = 1064;
// Three minutes, the longest that ScanEnded waits.
constexpr DWORD kScanLimitMs = 180000;

std::wstring FixtureFolder() { return guardtest::Folder() + L"fixtures\\"; }
// The dialers that lie open in the folder, as opposed to the one packed in dialers.zip.
constexpr const wchar_t* kPlainDialers[] = {L"dialer_ras.exe", L"dialer_tapi.exe", L"dialer_capi.exe"};
std::wstring ReportPath() { return dw::DocumentsFolder() + L"Vantrel DialWard\\Logs\\LastScan.txt"; }

// Returns the text after the byte-order mark FF FE. The result is empty when there are fewer than
// two bytes or the mark is different, so callers can treat an empty string as "no usable report".
// An odd last byte is dropped by the division.
std::wstring ReadUtf16File(const std::wstring& path) {
  const std::string bytes = dwtest::ReadBytes(path);
  // The casts are needed because char may be signed: the byte FF would then be -1 and never equal
  // 0xFF.
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE) {
    return {};
  }
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / sizeof(wchar_t));
}

// Counts occurrences that do not overlap, as each search starts behind the last match. part must
// not be empty, or the search would stay in one place and never end.
size_t Count(const std::wstring& text, const std::wstring& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A test calls Scan, or StartScan and ScanEnded when it has to act in between. Each scan leaves
// three traces the tests compare: the rows in the window, the report file and the LastScan
// setting.
class ConsoleScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dw::SetProductKey(dw::kDialWardProductKey);
    // A stored update keeps the first-start question away; the counter starts from a known total.
    dw::WriteSetting(L"LastUpdated", L"|" + std::to_wstring(time(nullptr)) + L"|");
    // This exact value is also the marker by which ScanEnded tells that no scan has finished yet,
    // so the two literals must stay the same.
    dw::WriteSetting(L"LastScan", L"|1|5|");
    // A report found later was therefore written during this test.
    DeleteFileW(ReportPath().c_str());
    // The scans quarantine what they find: each test scans copies of the fixtures.
    ASSERT_TRUE(scratch_.Created());
    for (const wchar_t* name : {L"dialer_ras.exe", L"dialer_tapi.exe", L"dialer_capi.exe", L"clean.exe", L"dialers.zip"}) {
      ASSERT_TRUE(CopyFileW((FixtureFolder() + name).c_str(), (scratch_ / name).c_str(), FALSE));
    }
    ASSERT_TRUE(dwtest::WriteBytes(scratch_ / L"readme.txt", "not a program\r\n"));
  }

  // With the backslash at the end, as the report's "Objects:" line is expected to show it.
  std::wstring Scratch() const { return scratch_.Path() + L"\\"; }

  // Runs one scan of `folder` in the console and waits for its end.
  void Scan(const ConsoleProcess& console, HWND window, const std::wstring& folder, bool memory) {
    StartScan(console, window, folder, memory);
    // An ASSERT that fails in StartScan returns from StartScan only. Without this check the helper
    // would go on to wait three minutes for a scan that never began. Tests repeat the check after
    // Scan for the same reason.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ScanEnded(window)) << "the scan did not end";
  }

  // Opens the scan-set dialog as the tray menu does, puts `folder` in place of the drives (nothing
  // when it is empty), sets the memory box and confirms. The scan then runs.
  void StartScan(const ConsoleProcess& console, HWND window, const std::wstring& folder, bool memory) {
    const ScanSet set = PrepareScanSet(console, window, folder, memory);
    // The dialog handle is used only after the error text has proved empty.
    ASSERT_TRUE(set.error.empty()) << set.error;
    PostClick(FindControl(set.dialog, L"Button", L"OK"));
  }

  // The buttons alone are not enough: before a scan has begun, Scan is visible and Abort is not,
  // just as after its end. The changed LastScan setting tells the two apart. That works for one
  // scan per test, since after the first the setting no longer holds the value from SetUp.
  static bool ScanEnded(HWND window) {
    return WaitFor(
        [&] {
          return Visible(FindControl(window, L"Button", L"Scan for dialers")) &&
                 !Visible(FindControl(window, L"Button", L"Abort scan")) && dw::ReadSetting(L"LastScan") != L"|1|5|";
        },
        kScanLimitMs);
  }

  static HWND Results(HWND window) { return FindVisibleControl(window, L"SysListView32", L""); }

  dwtest::TempFolder scratch_;
};

TEST_F(ConsoleScanTest, ScanListsExactlyTheDialersAndWritesTheReport) {
  ConsoleProcess console;
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr) << "the console did not show its window";
  Scan(console, window, Scratch(), true);
  if (HasFatalFailure()) return;

  const std::vector<ListRow> rows = ListRows(Results(window), console.Id());
  std::vector<std::wstring> found;
  for (const ListRow& row : rows) {
    EXPECT_TRUE(row.checked) << "a new result is checked";
    EXPECT_FALSE(row.detail.empty());
    const size_t slash = row.caption.find_last_of(L"\\/");
    // Without a separator slash is npos, and npos + 1 wraps to 0, so the whole caption is kept.
    found.push_back(row.caption.substr(slash + 1));
  }
  std::sort(found.begin(), found.end());
  // Three dialers, and the one inside the archive; neither the clean program nor the text file.
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0], L"dialer_capi.exe");
  EXPECT_EQ(found[1], L"dialer_ras.exe");
  EXPECT_EQ(found[2], L"dialer_tapi.exe");
  EXPECT_EQ(found[3], L"dialer_tapi.exe");
  // One caption names the archive, so the second dialer_tapi.exe is the packed copy and not the
  // loose file listed twice.
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const ListRow& row) { return row.caption.find(L"dialers.zip") != std::wstring::npos; }),
            1);

  const std::wstring report = ReadUtf16File(ReportPath());
  ASSERT_FALSE(report.empty()) << "no report in UTF-16 with byte-order mark";
  // rfind with position 0 can match at the very start only, so this tests for a prefix.
  EXPECT_EQ(report.rfind(L"Vantrel DialWard - Version 3.0\r\n", 0), 0u);
  EXPECT_NE(report.find(L"Objects: Memory, " + Scratch()), std::wstring::npos);
  EXPECT_EQ(Count(report, L"\tdetected: "), 4u);
  EXPECT_NE(report.find(L"Found\r\n\r\nFiles: \t4\r\n"), std::wstring::npos);
  EXPECT_NE(report.find(L"Scan time:\t"), std::wstring::npos);
  // Each CR LF contains an LF, so the two counts are equal only if no LF stands alone.
  EXPECT_EQ(Count(report, L"\r\n"), Count(report, L"\n")) << "every line ends in CR LF";

  // The running total grows by what this scan found.
  const std::vector<std::wstring> lastScan = [] {
    std::vector<std::wstring> fields;
    std::wstring value = dw::ReadSetting(L"LastScan");
    size_t start = 1;
    // For "|7|9|" the search starts at 1 behind the leading bar, finds the bar at 2 and stores
    // "7", then the bar at 4 and stores "9". From 5, the end of the text, nothing is found and the
    // loop ends. An empty setting gives no fields.
    for (size_t bar = value.find(L'|', start); bar != std::wstring::npos; bar = value.find(L'|', start)) {
      fields.push_back(value.substr(start, bar - start));
      start = bar + 1;
    }
    return fields;
  }();
  ASSERT_EQ(lastScan.size(), 2u);
  // The 5 stored in SetUp plus the 4 dialers found.
  EXPECT_EQ(lastScan[1], L"9");
  EXPECT_EQ(WindowText(FindControl(window, L"Static", L"9")), L"9") << "Security Status shows the new total";
}

}  // namespace

namespace {

TEST_F(ConsoleScanTest, QuarantiningTwiceKeepsOneSectionAndMovesTheFiles) {
  // Leaves the three plain dialers, hence three rows.
  for (const wchar_t* name : {L"dialers.zip", L"clean.exe", L"readme.txt"}) DeleteFileW((scratch_ / name).c_str());
  ConsoleProcess console;
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr);
  Scan(console, window, Scratch(), false);
  if (HasFatalFailure()) return;
  const HWND results = Results(window);
  ASSERT_EQ(ListRows(results, console.Id()).size(), 3u);

  // First batch: the first row only; then the two left.
  ASSERT_TRUE(SetRowChecked(results, console.Id(), 1, false));
  ASSERT_TRUE(SetRowChecked(results, console.Id(), 2, false));
  Click(FindControl(window, L"Button", L"Quarantine selected objects"));
  ASSERT_EQ(ListRows(results, console.Id()).size(), 2u);
  // The former rows 1 and 2 have moved up to 0 and 1 and are still unchecked from the first batch,
  // so they are checked again here.
  for (int row = 0; row < 2; ++row) ASSERT_TRUE(SetRowChecked(results, console.Id(), row, true));
  Click(FindControl(window, L"Button", L"Quarantine selected objects"));
  EXPECT_TRUE(ListRows(results, console.Id()).empty());

  for (const wchar_t* name : kPlainDialers) EXPECT_FALSE(dwtest::FileExists(scratch_ / name)) << "still there: " << name;
  const std::wstring report = ReadUtf16File(ReportPath());
  // One from the first batch and two from the second.
  EXPECT_EQ(Count(report, L"\tquarantined: "), 3u);
  EXPECT_EQ(Count(report, L"\r\nquarantined:\r\n"), 1u) << "one section summary";
  EXPECT_NE(report.find(L"\r\nquarantined:\r\n\r\nFiles: \t3\r\n"), std::wstring::npos) << "the summary counts both batches";
}

TEST_F(ConsoleScanTest, AllowDialerStoresAnAllowRuleForEachCheckedRow) {
  for (const wchar_t* name : {L"dialers.zip", L"clean.exe", L"readme.txt", L"dialer_capi.exe"}) {
    DeleteFileW((scratch_ / name).c_str());
  }
  // Rules are stored outside the scratch folder. One left from an earlier run would make the check
  // below pass although the button had stored nothing.
  for (const wchar_t* name : {L"dialer_ras.exe", L"dialer_tapi.exe"}) dw::DeleteRuleValue(dw::UpperPath(scratch_ / name));
  ConsoleProcess console;
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr);
  Scan(console, window, Scratch(), false);
  if (HasFatalFailure()) return;
  ASSERT_EQ(ListRows(Results(window), console.Id()).size(), 2u);
  Click(FindControl(window, L"Button", L"Allow Dialer"));
  EXPECT_TRUE(ListRows(Results(window), console.Id()).empty());
  for (const wchar_t* name : {L"dialer_ras.exe", L"dialer_tapi.exe"}) {
    dw::TBehaviorRule rule(false);
    // The upper-case path is the rule's key, so storing, loading and deleting must all go through
    // UpperPath.
    rule.LoadRule(dw::UpperPath(scratch_ / name));
    // EXPECT rather than ASSERT, so that the rule is still deleted below when the check fails.
    EXPECT_EQ(rule.Mode, dw::kRuleExclude) << "no allow rule for " << std::string(name, name + wcslen(name));
    dw::DeleteRuleValue(dw::UpperPath(scratch_ / name));
  }
}

TEST_F(ConsoleScanTest, AbortStopsALargeScanAndStillWritesTheReport) {
  constexpr int kFiles = 3000;
  const std::string clean = dwtest::ReadBytes(FixtureFolder() + L"clean.exe");
  for (int i = 0; i < kFiles; ++i) {
    // Spreads the programs over 30 folders of 100: numbers 0, 30, 60 and so on go to tree0. From i
    // = 30 on the folder exists already and CreateDirectoryW fails, which is why its result is not
    // read.
    const std::wstring folder = scratch_ / (L"tree" + std::to_wstring(i % 30));
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(dwtest::WriteBytes(folder + L"\\program" + std::to_wstring(i) + L".exe", clean));
  }
  ConsoleProcess console;
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr);
  // Not Scan, which would return only after the end: the checks below need a scan that is still
  // running.
  StartScan(console, window, Scratch(), false);
  if (HasFatalFailure()) return;
  const HWND abort = FindControl(window, L"Button", L"Abort scan");
  ASSERT_TRUE(WaitFor([&] { return Visible(abort); }, 30000));
  const HWND menuEntry = FindControl(window, L"Button", L"Security Status");
  EXPECT_FALSE(IsWindowEnabled(menuEntry)) << "the menu is off while scanning";
  // Clicks a menu entry although the menu is off; the page must not change.
  Click(FindControl(window, L"Button", L"Configuration"));
  EXPECT_TRUE(Visible(abort)) << "the scan page was left while scanning";
  Click(abort);
  ASSERT_TRUE(ScanEnded(window));
  EXPECT_TRUE(IsWindowEnabled(menuEntry)) << "the menu is on again";
  const std::wstring report = ReadUtf16File(ReportPath());
  const size_t at = report.find(L"Scanned\r\n\r\nFiles: \t");
  ASSERT_NE(at, std::wstring::npos) << "the aborted scan still wrote its report";
  // _wtoi reads the digits behind the heading and stops at the line end.
  const int scanned = _wtoi(report.c_str() + at + wcslen(L"Scanned\r\n\r\nFiles: \t"));
  // 3000 / 11 is 272 in whole numbers, so the abort has to take effect while fewer than 272 files
  // are counted.
  EXPECT_LT(scanned, kFiles / 11) << "the scan went on to the end";
}

TEST_F(ConsoleScanTest, ReportThatCannotBeWrittenLeavesTheResultsInTheWindow) {
  // A file where the report's folder belongs keeps the folder from being made.
  const std::wstring product = dw::DocumentsFolder() + L"Vantrel DialWard";
  const std::wstring aside = product + L" aside";
  // MoveFileW does not replace an existing folder, so one left under this name would block the
  // move.
  dwtest::RemoveTree(aside);
  // Fails when the product folder does not exist yet, which is fine here. If a folder were still
  // in place, writing the file of the same name below would fail.
  MoveFileW(product.c_str(), aside.c_str());
  ASSERT_TRUE(dwtest::WriteBytes(product, "in the way"));
  ConsoleProcess console;
  const HWND window = console.Window();
  // An if instead of an ASSERT, so that the user's folder is put back even when no window
  // appeared; the assertion follows at the very end.
  if (window != nullptr) {
    Scan(console, window, Scratch(), false);
    EXPECT_EQ(ListRows(Results(window), console.Id()).size(), 4u);
    EXPECT_TRUE(Visible(FindControl(window, L"Static", L"The scan report could not be saved.")));
  }
  console.Close();
  // The file has to go first, as its name must be free before the folder can be moved back.
  DeleteFileW(product.c_str());
  MoveFileW(aside.c_str(), product.c_str());
  ASSERT_NE(window, nullptr);
}

TEST_F(ConsoleScanTest, MemoryScanFindsARunningDialerByProcessIdAndPath) {
  const std::wstring dialer = scratch_ / L"dialer_ras.exe";
  // Not const, because CreateProcessW may write into the command line it is given. The quotes keep
  // a path with spaces together.
  std::wstring line = L"\"" + dialer + L"\" wait";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  // Closing the handles does not end the dialer; that takes the TerminateProcess call below.
  const dw::ScopedHandle process(info.hProcess);
  const dw::ScopedHandle thread(info.hThread);

  ConsoleProcess console;
  const HWND window = console.Window();
  if (window != nullptr) Scan(console, window, L"", true);
  // The rows are copied before the dialer is ended, and the assertions wait until after that, so a
  // failed check does not leave the process running.
  const std::vector<ListRow> rows = window ? ListRows(Results(window), console.Id()) : std::vector<ListRow>{};
  TerminateProcess(process.Get(), 0);
  ASSERT_NE(window, nullptr);
  const std::wstring prefix = L"[" + std::to_wstring(info.dwProcessId) + L"] ";
  const auto found = std::find_if(rows.begin(), rows.end(), [&](const ListRow& row) {
    // The prefix is tested first, so substr never starts beyond the caption's end, which would
    // throw. The path is compared without regard to case.
    return row.caption.rfind(prefix, 0) == 0 &&
           _wcsicmp(row.caption.substr(prefix.size()).c_str(), dialer.c_str()) == 0;
  });
  ASSERT_NE(found, rows.end()) << "the running dialer is not listed as " << std::string(prefix.begin(), prefix.end())
                               << "<path>";
  EXPECT_FALSE(found->detail.empty());
  const std::wstring report = ReadUtf16File(ReportPath());
  EXPECT_NE(report.find(L"Objects: Memory\r\n"), std::wstring::npos) << "only memory was scanned";
  // With no folder given, no file is counted and the find appears under processes.
  EXPECT_NE(report.find(L"Found\r\n\r\nFiles: \t0\r\nProcesses: \t"), std::wstring::npos);
}

// With the service running the console scans through its client library: the engine runs inside
// the service, and what it finds reaches the console's list all the same.
TEST_F(ConsoleScanTest, ScanThroughTheServiceFindsTheSameDialers) {
  const std::wstring folder = guardtest::Folder() + L"service\\";
  // Declared before the console and ready before it starts, so the console finds the service
  // running. Locals are destroyed in reverse, so the console also goes first.
  dwtest::ConsoleService service(folder);
  ASSERT_TRUE(service.Ready()) << "the service did not start";
  ConsoleProcess console(L"", folder);
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr) << "the console did not show its window";
  Scan(console, window, Scratch(), false);
  if (HasFatalFailure()) return;
  // The same four as in a scan by the console's own engine, including the packed one.
  EXPECT_EQ(ListRows(Results(window), console.Id()).size(), 4u);
  // The loaded modules show where the scan ran: the rows and the report would look the same had
  // the console loaded the engine itself.
  EXPECT_TRUE(guardtest::ProcessHasModule(service.ProcessId(), L"engine.dll")) << "the service did not scan";
  EXPECT_FALSE(guardtest::ProcessHasModule(console.Id(), L"engine.dll")) << "the console scanned by itself";
  EXPECT_TRUE(guardtest::ProcessHasModule(console.Id(), L"vtframe.dll"));
  EXPECT_EQ(Count(ReadUtf16File(ReportPath()), L"\tdetected: "), 4u);
}

}  // namespace
