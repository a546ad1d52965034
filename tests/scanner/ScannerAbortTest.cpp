// Aborting vtscan with Ctrl+Break or Ctrl+C: the scan stops, no report is left (an earlier one of
// that name stays as it was, and no temporary file is left beside it), and the exit code says so.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "CraftedFiles.h"
#include "FolderScanner.h"
#include "Handle.h"
#include "Polling.h"
#include "RunProcess.h"
#include "ScanAbort.h"
#include "ScannerRun.h"
#include "ScratchFolder.h"

namespace dwtest {
namespace {

constexpr int kDialers = 2000;
constexpr DWORD kKeyNotSent = 241;  // console_key.exe's exit code when the console refused the key

bool AnyFileLike(const std::wstring& pattern) {
  WIN32_FIND_DATAW found{};
  dw::ScopedFindHandle find(FindFirstFileW(pattern.c_str(), &found));
  return static_cast<bool>(find);
}

class ScannerAbortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Created());
    ASSERT_TRUE(CreateDirectoryW((scratch_ / L"dialers").c_str(), nullptr));
    // Small dialers, many of them: each is a finding line, so the scan has plenty left to do.
    const std::string dialer = ProgramWithImports({{{"RasDialA"}}, {{"rasapi32.dll", 0, 0}}});
    for (int i = 0; i < kDialers; ++i) {
      ASSERT_TRUE(WriteBytes(scratch_ / (L"dialers\\d" + std::to_wstring(10000 + i) + L".exe"), dialer));
    }
    ASSERT_TRUE(WriteBytes(Report(), kEarlier));
  }
  void TearDown() override { dw::scanner::ClearAbort(); }

  std::wstring Report() const { return scratch_ / L"report.txt"; }
  void ExpectNoReportLeft() const {
    EXPECT_EQ(ReadBytes(Report()), kEarlier);
    EXPECT_FALSE(AnyFileLike(Report() + L".*.tmp"));
  }

  static constexpr const char* kEarlier = "an earlier report\r\n";
  TempFolder scratch_;
};

// Output that takes Ctrl+C through the scanner's own console control handler once the first
// finding is printed: the handler is what Windows calls on Ctrl+C.
class AbortingOutput : public dw::scanner::ScannerOutput {
 public:
  void Line(const std::wstring& line) override {
    lines.push_back(line);
    if (line.find(L": Heuristic.") != std::wstring::npos) {
      ++findings;
      EXPECT_TRUE(dw::scanner::OnConsoleControl(CTRL_C_EVENT));
    }
  }
  void Error(const std::wstring& line) override { lines.push_back(line); }
  std::vector<std::wstring> lines;
  int findings = 0;
};

class CountingOutput : public dw::scanner::ScannerOutput {
 public:
  void Line(const std::wstring& line) override { findings += line.find(L": Heuristic.") != std::wstring::npos; }
  void Error(const std::wstring&) override {}
  int findings = 0;
};

// In this process, through the seam of the handler: deterministic about when the key comes.
TEST_F(ScannerAbortTest, CtrlCThroughTheHandlerStopsTheScanAtOnceAndLeavesNoReport) {
  dw::scanner::ScannerOptions options;
  options.recursive = true;
  options.jobs = 4;
  options.report = Report();
  options.paths = {scratch_ / L"dialers"};
  AbortingOutput output;
  EXPECT_EQ(dw::scanner::RunFolderScanner(options, dw::test::ProgramFolder(), output), dw::scanner::kExitError);
  // The answer "stop" comes with the message after the first finding: nothing after it is reported.
  EXPECT_EQ(output.findings, 1);
  EXPECT_NE(std::find(output.lines.begin(), output.lines.end(), L"Scan aborted"), output.lines.end());
  ExpectNoReportLeft();

  // The next scan of the process finds every dialer and writes its report.
  dw::scanner::ClearAbort();
  CountingOutput again;
  EXPECT_EQ(dw::scanner::RunFolderScanner(options, dw::test::ProgramFolder(), again), dw::scanner::kExitFound);
  EXPECT_EQ(again.findings, kDialers);
  EXPECT_NE(ReadBytes(Report()).find("Dialers found: " + std::to_string(kDialers)), std::string::npos);
}

// The real key: vtscan runs in a process group of its own on a console, where console_key.exe
// presses Ctrl+Break for it while it scans. Its output goes to a pipe the test does not read until
// the key is pressed, so the scan is held mid-way (at a full pipe) whenever the key comes.
TEST_F(ScannerAbortTest, CtrlBreakOnTheConsoleAbortsARunningScan) {
  const std::wstring pressName = UniqueName(L"dw_scanner_press");
  const dw::ScopedHandle press(CreateEventW(nullptr, TRUE, FALSE, pressName.c_str()));
  ASSERT_TRUE(press);
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  dw::ScopedHandle readEnd, writeEnd;
  ASSERT_TRUE(CreatePipe(readEnd.Receive(), writeEnd.Receive(), &inheritable, 4096));
  SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd.Get();
  startup.hStdError = writeEnd.Get();
  const std::wstring folder = dw::test::ProgramFolder();
  std::wstring commandLine = L"\"" + folder + L"console_key.exe\" " + pressName + L" \"" + folder +
                             L"vtscan.exe\" --jobs 1 -r \"" + (scratch_ / L"dialers") + L"\" --report \"" + Report() +
                             L"\"";
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                             &startup, &info))
      << GetLastError();
  dw::ScopedHandle process(info.hProcess), thread(info.hThread);
  writeEnd.Reset();

  // Scanning: the report's temporary file is there and findings are on their way.
  ASSERT_TRUE(WaitFor(
      [&] {
        DWORD available = 0;
        return AnyFileLike(Report() + L".*.tmp") &&
               PeekNamedPipe(readEnd.Get(), nullptr, 0, nullptr, &available, nullptr) && available > 0;
      },
      60000));
  ASSERT_TRUE(SetEvent(press.Get()));

  std::string output;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd.Get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) output.append(buffer, got);
  ASSERT_EQ(WaitForSingleObject(process.Get(), 60000), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.Get(), &exitCode);
  if (exitCode == kKeyNotSent) {
    // Wine's consoles without a terminal take no control events (GenerateConsoleCtrlEvent fails
    // there), so the key cannot be pressed under it; the test above takes the key through the
    // scanner's handler itself.
    GTEST_SKIP() << "this system's console could not send Ctrl+Break";
  }
  EXPECT_EQ(exitCode, 2u) << output.substr(output.size() > 2000 ? output.size() - 2000 : 0);
  ScannerResult result;
  result.lines = Lines(output);
  EXPECT_TRUE(result.Has("Scan aborted"));
  EXPECT_LT(result.Starting(Narrow(scratch_ / L"dialers\\")).size(), static_cast<size_t>(kDialers));
  ExpectNoReportLeft();
}

}  // namespace
}  // namespace dwtest
