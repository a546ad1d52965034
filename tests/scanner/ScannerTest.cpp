// vtscan.exe end to end: exit codes, one line per finding, the summary's counts, files that
// cannot be read whole, and the report file.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "CraftedFiles.h"
#include "Handle.h"
#include "RunProcess.h"
#include "ScannerRun.h"
#include "ScratchFolder.h"

namespace dwtest {
namespace {

// Builds the trees the tests scan, under a scratch folder, and names their paths.
class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Created());
    for (const wchar_t* folder : {L"clean", L"mixed", L"mixed\\sub", L"problems"}) {
      ASSERT_TRUE(CreateDirectoryW((scratch_ / folder).c_str(), nullptr));
    }
    Copy(L"clean.exe", L"clean\\clean.exe");
    ASSERT_TRUE(WriteBytes(scratch_ / L"clean\\readme.txt", "nothing to see"));
    Copy(L"dialer_ras.exe", L"mixed\\dialer_ras.exe");
    Copy(L"dialer_tapi.exe", L"mixed\\sub\\dialer_tapi.scr");
    Copy(L"clean.exe", L"mixed\\clean.exe");
  }

  void Copy(const wchar_t* fixture, const std::wstring& relative) {
    ASSERT_TRUE(CopyFileW((dw::test::ProgramFolder() + fixture).c_str(), (scratch_ / relative).c_str(), FALSE));
  }
  std::wstring Quoted(const std::wstring& relative) const { return L"\"" + (scratch_ / relative) + L"\""; }
  std::string Path(const std::wstring& relative) const { return Narrow(scratch_ / relative); }

  std::string RasLine() const { return Path(L"mixed\\dialer_ras.exe") + ": Heuristic.Dialer.RAS RAS"; }
  std::string TapiLine() const { return Path(L"mixed\\sub\\dialer_tapi.scr") + ": Heuristic.Dialer.TAPI TAPI"; }

  static std::set<std::string> Findings(const ScannerResult& result) {
    std::set<std::string> findings;
    for (const auto& line : result.lines) {
      if (line.find(": Heuristic.") != std::string::npos) findings.insert(line);
    }
    return findings;
  }

  TempFolder scratch_;
};

TEST_F(ScannerTest, ExitCodeAndFindingLinesTellWhatWasFound) {
  struct Case {
    std::wstring arguments;
    DWORD exitCode;
    std::set<std::string> findings;
    long long scanned;  // -1: no summary expected to count it
  };
  const std::vector<Case> cases = {
      {L"-r " + Quoted(L"clean"), 0, {}, 2},
      {L"-r " + Quoted(L"mixed"), 1, {RasLine(), TapiLine()}, 3},
      {L"--jobs 1 -r " + Quoted(L"mixed"), 1, {RasLine(), TapiLine()}, 3},
      // Without -r a folder's own files only.
      {Quoted(L"mixed"), 1, {RasLine()}, 2},
      {Quoted(L"mixed\\sub\\dialer_tapi.scr") + L" " + Quoted(L"clean\\clean.exe"), 1, {TapiLine()}, 2},
      // A path that cannot be read is an error, whatever else was scanned or found.
      {L"-r " + Quoted(L"missing"), 2, {}, 0},
      {L"-r " + Quoted(L"mixed") + L" " + Quoted(L"missing"), 2, {RasLine(), TapiLine()}, 3},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(Narrow(test.arguments));
    const ScannerResult result = RunScanner(test.arguments);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, test.exitCode);
    EXPECT_EQ(Findings(result), test.findings);
    EXPECT_EQ(result.Count("Dialers found"), static_cast<long long>(test.findings.size()));
    EXPECT_EQ(result.Count("Scanned files"), test.scanned);
    EXPECT_EQ(result.Count("Paths not scanned"), test.exitCode == 2 ? 1 : 0);
  }
}

TEST_F(ScannerTest, BadArgumentsAreRefusedBeforeAnythingIsScanned) {
  const std::wstring folder = Quoted(L"mixed");
  const std::vector<std::wstring> refused = {
      std::wstring(), L"-r", L"--jobs " + folder, L"--jobs 0 " + folder, L"--jobs 65 " + folder,
        L"--jobs two " + folder, L"--frobnicate " + folder, L"--report", L"-r " + folder + L" --report"};
  for (const std::wstring& arguments : refused) {
    SCOPED_TRACE(Narrow(arguments));
    const ScannerResult result = RunScanner(arguments);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 2u);
    EXPECT_TRUE(result.Starting("-----------").empty());  // no summary: nothing was scanned
    EXPECT_TRUE(Findings(result).empty());
  }
  const ScannerResult help = RunScanner(L"--help");
  EXPECT_EQ(help.exitCode, 0u);
  ASSERT_FALSE(help.lines.empty());
  EXPECT_EQ(help.lines.front(), "Usage: vtscan [-r] [--jobs N] [--report FILE] PATH...");
  EXPECT_FALSE(help.Starting("Exit code: 0 no dialer found, 1 dialers found, 2 error").empty());
}

// A locked file, a program cut short and a file larger than the engine reads are counted and
// named, and the dialer after them is still found.
TEST_F(ScannerTest, FilesThatCannotBeReadWholeAreCountedAndTheScanGoesOn) {
  Copy(L"dialer_ras.exe", L"problems\\locked.exe");
  dw::ScopedFileHandle lock(CreateFileW((scratch_ / L"problems\\locked.exe").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(lock);
  const std::string program = ProgramWithImports({{{"GetTickCount"}}, {{"kernel32.dll", 0, 0}}});
  ASSERT_TRUE(WriteBytes(scratch_ / L"problems\\truncated.exe", program.substr(0, 40)));
  {
    // A plain program grown past 64 MB with zeros.
    ASSERT_TRUE(WriteBytes(scratch_ / L"problems\\huge.exe", program));
    dw::ScopedFileHandle huge(CreateFileW((scratch_ / L"problems\\huge.exe").c_str(), GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(huge);
    LARGE_INTEGER size{};
    size.QuadPart = 65ll * 1024 * 1024;
    ASSERT_TRUE(SetFilePointerEx(huge.Get(), size, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(huge.Get()));
  }
  Copy(L"dialer_tapi.exe", L"problems\\zz_dialer.exe");

  for (const wchar_t* jobs : {L"1", L"4"}) {
    const ScannerResult result = RunScanner(L"--jobs " + std::wstring(jobs) + L" -r " + Quoted(L"problems"));
    SCOPED_TRACE(Narrow(jobs));
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_EQ(Findings(result),
              std::set<std::string>{Path(L"problems\\zz_dialer.exe") + ": Heuristic.Dialer.TAPI TAPI"});
    EXPECT_EQ(result.Count("Scanned files"), 4);
    EXPECT_EQ(result.Count("Unreadable files"), 1);
    EXPECT_EQ(result.Count("Files too large to be read whole"), 1);
    EXPECT_EQ(result.Count("Malformed programs"), 1);
    EXPECT_TRUE(result.Has(Path(L"problems\\locked.exe") + ": could not be read"));
    EXPECT_TRUE(result.Has(Path(L"problems\\truncated.exe") + ": malformed program"));
    EXPECT_TRUE(result.Has(Path(L"problems\\huge.exe") + ": too large, only its first 64 MB were scanned"));
  }
}

TEST_F(ScannerTest, AReportHoldsTheFindingsAndTheSummaryAndReplacesAnEarlierOne) {
  const std::wstring report = scratch_ / L"report.txt";
  ASSERT_TRUE(WriteBytes(report, "an earlier report\r\n"));
  const ScannerResult result = RunScanner(L"-r " + Quoted(L"mixed") + L" --report \"" + report + L"\"");
  ASSERT_EQ(result.exitCode, 1u);
  const std::vector<std::string> written = Lines(ReadBytes(report));
  // The report holds what standard output showed: the findings, then the summary.
  const std::vector<std::string> expected(result.lines.begin(), result.lines.end());
  EXPECT_EQ(written, expected);
  EXPECT_EQ(std::count(written.begin(), written.end(), RasLine()), 1);
  EXPECT_EQ(std::count(written.begin(), written.end(), TapiLine()), 1);
  EXPECT_FALSE(std::find(written.begin(), written.end(), "Dialers found: 2") == written.end());
  // Nothing but the report is left beside it.
  WIN32_FIND_DATAW found{};
  dw::ScopedFindHandle find(FindFirstFileW((scratch_ / L"report.txt.*.tmp").c_str(), &found));
  EXPECT_FALSE(find) << Narrow(found.cFileName);

  // A report that cannot be written stops vtscan before it scans, and is no success.
  const ScannerResult nowhere =
      RunScanner(L"-r " + Quoted(L"mixed") + L" --report \"" + (scratch_ / L"no folder\\report.txt") + L"\"");
  EXPECT_EQ(nowhere.exitCode, 2u);
  EXPECT_TRUE(Findings(nowhere).empty());
  EXPECT_FALSE(FileExists(scratch_ / L"no folder"));
}

}  // namespace
}  // namespace dwtest
