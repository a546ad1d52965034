// The bug report: program, exception code and address, and a call stack through this program.
#include "CrashHandler.h"

#include <gtest/gtest.h>

#include "RunProcess.h"
#include "UiTestSupport.h"

TEST(CrashHandler, BugReportNamesProgramCodeAndStack) {
  dwtest::TempFolder folder;
  ASSERT_TRUE(folder.Created());
  CONTEXT context{};
  RtlCaptureContext(&context);
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  record.ExceptionAddress = reinterpret_cast<void*>(&dw::ui::WriteBugReport);
  // For an access violation the first of the two values tells the kind of access, 1 being a write,
  // and the second the address. 0x10 must therefore appear as a write, padded to 16 digits.
  record.NumberParameters = 2;
  record.ExceptionInformation[0] = 1;
  record.ExceptionInformation[1] = 0x10;
  EXCEPTION_POINTERS pointers{&record, &context};

  const std::wstring path = folder / dw::ui::kBugReportFile;
  ASSERT_TRUE(dw::ui::WriteBugReport(path.c_str(), L"DialWard Guard", pointers));
  const std::string bytes = dwtest::ReadAllBytes(path);
  // Has to hold before the byte order mark is compared and the size is reduced by 2 below; with
  // fewer bytes that subtraction would wrap around.
  ASSERT_GE(bytes.size(), 2u);
  ASSERT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
  // Skips the two bytes of the mark and counts in UTF-16 units: 102 bytes give 50 characters.
  const std::wstring report(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
  EXPECT_NE(report.find(L"Bug report of DialWard Guard"), std::wstring::npos) << report;
  EXPECT_NE(report.find(L"Exception code: C0000005"), std::wstring::npos) << report;
  EXPECT_NE(report.find(L"Access violation: write of address 0000000000000010"), std::wstring::npos) << report;
  EXPECT_NE(report.find(L"(dw_ui_test.exe+"), std::wstring::npos) << report;
  EXPECT_NE(report.find(L"  dw_ui_test.exe+"), std::wstring::npos) << report;  // a stack frame of this program
}

TEST(CrashHandler, CrashingProgramLeavesItsReportInItsFolder) {
  dwtest::TempFolder folder;
  ASSERT_TRUE(folder.Created());
  // The probe runs from a copy in a fresh folder, so a report found there can only come from this
  // run.
  const std::wstring probe = folder / L"ui_crash_probe.exe";
  ASSERT_TRUE(CopyFileW((dw::test::ProgramFolder() + L"ui_crash_probe.exe").c_str(), probe.c_str(), FALSE));
  const dw::test::ProcessResult run = dw::test::RunProcess(L"\"" + probe + L"\"", 30000);
  ASSERT_TRUE(run.started);
  // The exception code as exit code shows that the handler wrote its report and still let the
  // program end by the crash.
  EXPECT_EQ(run.exitCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  const std::string bytes = dwtest::ReadAllBytes(folder / dw::ui::kBugReportFile);
  ASSERT_GE(bytes.size(), 2u);
  const std::wstring report(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
  EXPECT_NE(report.find(L"Bug report of Crash probe"), std::wstring::npos) << report;
  EXPECT_NE(report.find(L"Exception code: C0000005"), std::wstring::npos) << report;
  // The probe writes through a null pointer, hence the 16 zeros.
  EXPECT_NE(report.find(L"Access violation: write of address 0000000000000000"), std::wstring::npos) << report;
  EXPECT_NE(report.find(L"(ui_crash_probe.exe+"), std::wstring::npos) << report;
}
