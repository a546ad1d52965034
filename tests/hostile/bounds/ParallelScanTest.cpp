// Twelve clients, each in a process of its own, scan the same archive at once through the
// service: every scan is served in turn and finds the dialer inside, however the engine shares
// out its memory between them (bench/service_scans shows the memory itself).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "BoundsSuite.h"
#include "ConsoleService.h"
#include "CraftedFiles.h"
#include "ScratchFolder.h"

namespace dwtest {
namespace {

constexpr int kScans = 12;
// Members of zeros as large as the engine unpacks by default: each scan holds one in memory.
constexpr size_t kPaddingBytes = 16 * 1024 * 1024;

// A dialer, a clean program and three large members of zeros that pack into a few KB each.
std::string ArchiveWithDialer() {
  const std::wstring folder = dw::test::ProgramFolder();
  std::vector<ZipMember> members = {{"dialer_tapi.exe", ReadBytes(folder + L"dialer_tapi.exe")},
                                    {"clean.exe", ReadBytes(folder + L"clean.exe")}};
  for (int i = 0; i < 3; ++i) members.push_back({"padding" + std::to_string(i) + ".bin", std::string(kPaddingBytes, '\0')});
  return ZipArchive(members, {2, 0, 3, 1, 4});
}

// Whether the program printed `line` as a line of its own (text-mode output ends lines in CR LF).
bool HasLine(const std::string& output, const std::string& line) {
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string text = output.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text == line) return true;
    start = end + 1;
  }
  return false;
}

TEST(ParallelScanTest, TwelveScansOfOneArchiveAreEachServedWithTheirFindings) {
  TempFolder scratch;
  ASSERT_TRUE(scratch.Created());
  const std::string archive = ArchiveWithDialer();
  ASSERT_GT(archive.size(), 1000u);
  const std::wstring path = scratch / L"dialers.zip";
  ASSERT_TRUE(WriteBytes(path, archive));

  ConsoleService service(SuiteFolder());
  ASSERT_TRUE(service.Ready());

  std::vector<dw::test::ProcessResult> results(kScans);
  std::vector<std::thread> scans;
  for (int i = 0; i < kScans; ++i) {
    scans.emplace_back([&, i] { results[i] = RunHelperClient(L"scan \"" + path + L"\""); });
  }
  for (auto& scan : scans) scan.join();

  const std::string found = "found " + std::string(path.begin(), path.end()) + "/dialer_tapi.exe|Heuristic.Dialer.TAPI";
  for (int i = 0; i < kScans; ++i) {
    SCOPED_TRACE("scan " + std::to_string(i));
    EXPECT_EQ(results[i].exitCode, 0u) << results[i].output;
    EXPECT_TRUE(HasLine(results[i].output, "reply 1")) << results[i].output;
    EXPECT_TRUE(HasLine(results[i].output, found)) << results[i].output;
    EXPECT_EQ(results[i].output.find("clean.exe"), std::string::npos) << results[i].output;
  }
  EXPECT_TRUE(service.Running());
}

}  // namespace
}  // namespace dwtest
