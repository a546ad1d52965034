// The real vtwlgen.exe end to end: the bytes it writes, a large list read back, inputs it refuses.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "RunProcess.h"
#include "Trace.h"
#include "WhiteList.h"
#include "WhiteListFiles.h"

namespace {

using dw::whitelist::kHeaderSum;
using dw::whitelist::kRecordKey;
using wltest::Wide;

// Runs vtwlgen.exe as a child process on digest lists and judges it by exit code, printed text and
// the files it leaves. MakeDigests supplies the digests, Generate writes a list into the scratch
// folder and hands it to Run with the output path, and Run starts the tool. One test compares raw
// bytes, the next loads the result through TWhiteList, and the last two expect exit codes 1, 2 or
// 3 and no output file. The fixture installs this empty sink around each test, so the many lookups
// leave no trace lines.
void Discard(const wchar_t*) {}

// The cast to unsigned char matters because tolower is undefined for negative values other than
// EOF.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// Distinct digests: the number in the first four bytes, random bytes after it.
std::vector<std::string> MakeDigests(uint32_t first, uint32_t count) {
  // Seeding with the first number makes the same call give the same digests on each run, so a
  // failure can be repeated.
  std::mt19937 random(first);
  std::vector<std::string> digests;
  digests.reserve(count);
  // Five groups of eight digits and the terminator make 41 characters.
  char text[41];
  for (uint32_t n = first; n < first + count; ++n) {
    // The leading number keeps digests distinct whatever the random part holds: n = 7 starts with
    // "00000007", and ranges that do not overlap share no digest.
    std::snprintf(text, sizeof(text), "%08X%08X%08X%08X%08X", static_cast<unsigned>(n), static_cast<unsigned>(random()),
                  static_cast<unsigned>(random()), static_cast<unsigned>(random()), static_cast<unsigned>(random()));
    digests.emplace_back(text);
  }
  return digests;
}

class Vtwlgen : public ::testing::Test {
 protected:
  void SetUp() override { dw::SetTraceSink(&Discard); }
  void TearDown() override { dw::SetTraceSink(nullptr); }

  dw::test::ProcessResult Run(const std::wstring& arguments) {
    // The arguments are appended as they stand, so callers must quote paths that may contain
    // spaces.
    const auto result = dw::test::RunProcess(L"\"" + dw::test::ProgramFolder() + L"vtwlgen.exe\" " + arguments);
    // EXPECT is used because the ASSERT macros need a function that returns void.
    EXPECT_TRUE(result.started) << "vtwlgen.exe is expected beside the test program";
    return result;
  }
  dw::test::ProcessResult Generate(const std::string& listText, const std::wstring& output) {
    wltest::WriteBytes(list_, listText);
    return Run(L"\"" + list_ + L"\" \"" + output + L"\"");
  }

  // It must stay ahead of the two paths: members are initialised in declaration order, and both
  // paths are built from it.
  wltest::ScratchFolder scratch_;
  const std::wstring list_ = scratch_.File(L"digests.txt");
  const std::wstring output_ = scratch_.File(L"vtwl.dat");
};

// Checked byte by byte rather than through the reader, so that a fault shared by both shows.
TEST_F(Vtwlgen, WritesSummedHeaderAndKeyedRecords) {
  const std::vector<std::string> digests = MakeDigests(7, 3);
  // The list mixes leading spaces, lower case, an empty line, a line of blanks, both kinds of line
  // ending and a last line without one. Three records must still come out.
  const std::string list = "  " + Lower(digests[0]) + "\r\n\r\n \t\r\n" + digests[1] + "\n" + digests[2];
  const auto result = Generate(list, output_);
  ASSERT_EQ(0u, result.exitCode) << result.output;

  const std::string bytes = wltest::ReadBytes(output_);
  ASSERT_EQ(4u + 20u * digests.size(), bytes.size());
  uint32_t sum = 0;
  // Without the cast, a byte of 0x80 or more could count as negative where char is signed and
  // spoil the sum.
  for (size_t i = 0; i < 4; ++i) sum += static_cast<unsigned char>(bytes[i]);
  EXPECT_EQ(kHeaderSum, sum);
  for (size_t i = 0; i < digests.size(); ++i) {
    // Record i starts after the 4-byte header and i records of 20 bytes, so the second one starts
    // at byte 24.
    EXPECT_EQ(wltest::Record(digests[i], kRecordKey), bytes.substr(4 + 20 * i, 20)) << i;
  }
  EXPECT_FALSE(wltest::FileExists(output_ + L".tmp"));
}

TEST_F(Vtwlgen, HundredThousandDigestsLoadAndAreFound) {
  constexpr uint32_t kCount = 100000;
  const std::vector<std::string> digests = MakeDigests(0, kCount);
  std::string list;
  for (uint32_t i = 0; i < kCount; ++i) {
    // Every third digest is written in lower case, yet the loaded list is compared with the
    // upper-case text below.
    list += (i % 3 == 0 ? Lower(digests[i]) : digests[i]) + "\r\n";
    if (i % 1000 == 999) list += "\r\n";
  }
  const auto result = Generate(list, output_);
  ASSERT_EQ(0u, result.exitCode) << result.output;

  dw::TWhiteList whitelist;
  ASSERT_TRUE(whitelist.Load(output_));
  ASSERT_EQ(kCount, whitelist.Digests().size());
  size_t inOrder = 0, found = 0, lowerFound = 0;
  for (uint32_t i = 0; i < kCount; ++i) {
    // Each comparison adds 0 or 1, so a fault shows as one wrong total instead of up to 100000
    // separate failures.
    inOrder += whitelist.Digests()[i] == Wide(digests[i]);
    found += whitelist.Allowed(Wide(digests[i]));
    lowerFound += whitelist.Allowed(Wide(Lower(digests[i])));
  }
  EXPECT_EQ(kCount, inOrder);
  EXPECT_EQ(kCount, found);
  EXPECT_EQ(kCount, lowerFound);

  size_t wronglyFound = 0;
  // These digests start at number 100000, just past the last one listed, so none of them can be in
  // the file.
  for (const auto& other : MakeDigests(kCount, 2000)) wronglyFound += whitelist.Allowed(Wide(other));
  EXPECT_EQ(0u, wronglyFound);
}

TEST_F(Vtwlgen, LineThatIsNotADigestStopsTheToolAndWritesNothing) {
  const std::string good = MakeDigests(1, 1)[0];
  std::string letterG = good;
  letterG[17] = 'G';
  // The split digest and the one with "0x" are still 40 characters long, so a check of length
  // alone would let them through.
  const std::string cases[] = {
      good.substr(1),                                  // 39 digits
      good + "0",                                      // 41 digits
      letterG,                                         // not hexadecimal
      good.substr(0, 20) + " " + good.substr(20, 19),  // split by a space
      "0x" + good.substr(2),                           // written as a C literal
      good + " " + good,                               // two on one line
  };
  for (const std::string& bad : cases) {
    // The bad line comes third, after a digest and an empty line, so the expected ":3:" shows that
    // empty lines are counted. The valid digest ahead of it would leave a file behind if the tool
    // wrote output as it read.
    const auto result = Generate(good + "\r\n\r\n" + bad + "\r\n" + good + "\r\n", output_);
    EXPECT_EQ(1u, result.exitCode) << bad;
    EXPECT_NE(std::string::npos, result.output.find(":3: not a SHA-1 digest")) << result.output;
    EXPECT_FALSE(wltest::FileExists(output_)) << bad;
    EXPECT_FALSE(wltest::FileExists(output_ + L".tmp")) << bad;
  }
}

TEST_F(Vtwlgen, WrongArgumentsAndFileProblemsAreReported) {
  // The list is valid, so the last case can fail only on its output path.
  wltest::WriteBytes(list_, MakeDigests(3, 1)[0] + "\r\n");
  struct Case {
    std::wstring arguments;
    DWORD exitCode;
    const char* message;
  };
  const Case cases[] = {
      {L"", 2, "usage: vtwlgen"},
      {L"\"" + scratch_.File(L"missing.txt") + L"\" \"" + output_ + L"\"", 3, "cannot read the digest list"},
      {L"a b c", 2, "usage: vtwlgen"},
      {L"\"" + list_ + L"\" \"" + scratch_.File(L"no-such-folder\\vtwl.dat") + L"\"", 3, "cannot write"},
  };
  for (const Case& c : cases) {
    const auto result = Run(c.arguments);
    EXPECT_EQ(c.exitCode, result.exitCode) << result.output;
    EXPECT_NE(std::string::npos, result.output.find(c.message)) << result.output;
    EXPECT_FALSE(wltest::FileExists(output_));
  }
}

}  // namespace
