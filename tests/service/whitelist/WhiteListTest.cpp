// The whitelist reading files made byte by byte: sizes, headers, record decoding, lookups, traces.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "Handle.h"
#include "RunProcess.h"
#include "Trace.h"
#include "WhiteList.h"
#include "WhiteListFiles.h"

namespace {

using dw::TWhiteList;
using dw::whitelist::kHeaderSum;
using dw::whitelist::kRecordKey;
using wltest::Header;
using wltest::Record;
using wltest::Wide;

// Feeds TWhiteList files assembled from a header and keyed records, then compares its digests,
// lookup answers and trace lines with what those bytes call for. WriteDigests builds a well-formed
// file from digest texts, while Write stores whatever bytes a test wants; both return the path to
// give to Load. The trace sink is shared by the whole program, so the fixture sets it before each
// test and clears it afterwards, and the last test swaps in its own sink only around the call it
// examines.
const std::string kDigestA = "0123456789ABCDEFFEDCBA9876543210F00DBA5E";
const std::string kDigestB = "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709";
const std::string kDigestC = "A94A8FE5CCB19BA61C4C0873D391E987982FBBD3";

void Discard(const wchar_t*) {}

class WhiteListFile : public ::testing::Test {
 protected:
  // Lookups trace every call; the lines are checked in one test and kept off the debug output here.
  void SetUp() override { dw::SetTraceSink(&Discard); }
  void TearDown() override { dw::SetTraceSink(nullptr); }

  std::wstring Write(const std::wstring& name, const std::string& bytes) {
    const std::wstring path = scratch_.File(name);
    wltest::WriteBytes(path, bytes);
    return path;
  }
  std::wstring WriteDigests(const std::wstring& name, const std::vector<std::string>& digests) {
    // Files made here use the usual header sum and key; tests that need others put the bytes
    // together themselves and call Write.
    std::string bytes = Header(kHeaderSum);
    for (const auto& digest : digests) bytes += Record(digest, kRecordKey);
    return Write(name, bytes);
  }

  wltest::ScratchFolder scratch_;
};

TEST_F(WhiteListFile, HeaderOnlyFileLoadsNoDigests) {
  TWhiteList list;
  EXPECT_TRUE(list.Load(Write(L"vtwl.dat", Header(kHeaderSum))));
  EXPECT_TRUE(list.Digests().empty());
  // The all-zero query makes sure that an empty list is not mistaken for one holding a blank
  // digest.
  for (const std::string& query : {std::string(40, '0'), kDigestA}) EXPECT_FALSE(list.Allowed(Wide(query))) << query;
}

// Each refused file leaves the list exactly as the earlier, valid load made it.
TEST_F(WhiteListFile, WronglySizedOrHeadedFilesAreRefused) {
  const std::string valid = Header(kHeaderSum);
  const std::string record = Record(kDigestB, kRecordKey);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // A valid size is 4 + 20 * n bytes, so 0, 3, 23, 25 and 45 are all wrong. The header cases have
  // the right size of 24 and differ only in their sum. Taking 0x100 off leaves the low byte as it
  // was, so comparing that byte alone would accept the file.
  const Case cases[] = {
      {"empty", ""},
      {"3 bytes of a header", valid.substr(0, 3)},
      {"23 bytes: header and 19", valid + record.substr(0, 19)},
      {"25 bytes: header, a record and 1", valid + record + "x"},
      {"44 bytes plus 1", valid + record + record + "x"},
      {"header sum one too high", Header(kHeaderSum + 1) + record},
      {"header sum one too low", Header(kHeaderSum - 1) + record},
      {"header sum right in its low byte only", Header(kHeaderSum - 0x100) + record},
      {"header sum zero", Header(0) + record},
  };
  for (const Case& c : cases) {
    TWhiteList list;
    // The list starts with kDigestA while the refused files carry kDigestB, so the checks below
    // show both a lost old entry and one added before the refusal.
    ASSERT_TRUE(list.Load(WriteDigests(L"first.dat", {kDigestA})));
    EXPECT_FALSE(list.Load(Write(L"refused.dat", c.bytes))) << c.what;
    EXPECT_EQ(std::vector<std::wstring>{Wide(kDigestA)}, list.Digests()) << c.what;
    EXPECT_FALSE(list.Allowed(Wide(kDigestB))) << c.what;
  }
}

// Records decode with the low byte of the object's key, two upper-case digits per byte in byte order.
TEST_F(WhiteListFile, RecordsDecodeWithTheLowByteOfTheKey) {
  struct Case {
    uint32_t objectKey;
    uint8_t fileKey;
  };
  // The object key 0x7A5 is wider than a byte and has to act as 0xA5.
  const Case cases[] = {{kRecordKey, kRecordKey}, {0x7A5, 0xA5}, {0, 0}};
  const std::vector<std::string> digests = {kDigestA, std::string(40, 'F'), kDigestB};
  for (const Case& c : cases) {
    std::string bytes = Header(kHeaderSum);
    bytes += std::string(20, static_cast<char>(c.fileKey));  // all key bytes: an all-zero digest
    for (const auto& digest : digests) bytes += Record(digest, c.fileKey);
    const std::wstring path = Write(L"keyed.dat", bytes);

    TWhiteList list(c.objectKey);
    ASSERT_TRUE(list.Load(path)) << c.objectKey;
    std::vector<std::wstring> expected = {std::wstring(40, L'0')};
    // Record with key 0 turns the text into plain bytes and HexText turns them back, so the
    // expected text does not come from the class being tested.
    for (const auto& digest : digests) expected.push_back(Wide(wltest::HexText(Record(digest, 0))));
    EXPECT_EQ(expected, list.Digests()) << c.objectKey;
  }
}

TEST_F(WhiteListFile, LookupIgnoresLetterCaseAndNothingElse) {
  TWhiteList list;
  ASSERT_TRUE(list.Load(WriteDigests(L"vtwl.dat", {kDigestA, kDigestB})));
  std::wstring lower = Wide(kDigestA), mixed = Wide(kDigestB), wide = Wide(kDigestA);
  for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
  // Only even positions are lowered, so the text starts "dA39a3eE" and has both cases within one
  // query.
  for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = static_cast<wchar_t>(towlower(mixed[i]));
  // A lookup that cut characters down to bytes would take this text for kDigestA.
  wide[0] = L'\x0130';  // its low byte is the "0" it replaces
  struct Case {
    std::wstring query;
    bool allowed;
  };
  const Case cases[] = {
      {Wide(kDigestA), true},
      {lower, true},
      {mixed, true},
      {Wide(kDigestC), false},
      {Wide(kDigestA).substr(1), false},
      {Wide(kDigestA) + L"0", false},
      {Wide(kDigestA) + L" ", false},
      {wide, false},
      {L"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.allowed, list.Allowed(c.query)) << c.query;
    // Contains has to give the same answer as Allowed for each query.
    EXPECT_EQ(c.allowed, list.Contains(c.query)) << c.query;
  }
}

// The second file is many times larger than the first, so the digests of the first must survive
// the list growing; digests that differ only in their last byte must all stay distinct.
TEST_F(WhiteListFile, EveryLoadAppendsInFileOrder) {
  const std::vector<std::string> first = {kDigestB, kDigestA};
  // kDigestB is in both files and must be listed twice, because loading does not drop duplicates:
  // 2 digests and then 66 make 68 entries.
  std::vector<std::string> second = {kDigestC, kDigestB};
  // The last byte runs from 00 to 3F, so neither kDigestC, which ends in D3, nor the "FF" queried
  // at the end is among these.
  for (int i = 0; i < 64; ++i) second.push_back(kDigestC.substr(0, 38) + wltest::HexText(std::string(1, static_cast<char>(i))));
  TWhiteList list;
  ASSERT_TRUE(list.Load(WriteDigests(L"one.dat", first)));
  ASSERT_TRUE(list.Load(WriteDigests(L"two.dat", second)));
  std::vector<std::wstring> expected;
  for (const auto& digest : first) expected.push_back(Wide(digest));
  for (const auto& digest : second) expected.push_back(Wide(digest));
  EXPECT_EQ(expected, list.Digests());
  for (const auto& digest : expected) EXPECT_TRUE(list.Allowed(digest)) << digest;
  EXPECT_FALSE(list.Allowed(Wide(kDigestC.substr(0, 38) + "FF")));
}

TEST_F(WhiteListFile, NoFileAtThePathIsRefused) {
  // The three paths are a missing file, a folder that exists but is no file, and a file in a
  // missing folder.
  for (const std::wstring& path : {scratch_.File(L"missing.dat"), scratch_.Path(), scratch_.File(L"no\\such\\vtwl.dat")}) {
    TWhiteList list;
    EXPECT_FALSE(list.Load(path));
    EXPECT_TRUE(list.Digests().empty());
  }
}

// A file held open by another program is reported as present, but nothing is read from it.
TEST_F(WhiteListFile, FileHeldOpenCountsAsPresentAndAddsNothing) {
  TWhiteList list;
  ASSERT_TRUE(list.Load(WriteDigests(L"first.dat", {kDigestA})));
  const std::wstring held = WriteDigests(L"held.dat", {kDigestB});
  {
    // Share mode 0 makes other attempts to open the file fail until this handle is closed.
    dw::ScopedFileHandle holder(CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder.Valid());
    // True therefore does not prove that digests were added; a caller who needs to know must look
    // at the list.
    EXPECT_TRUE(list.Load(held));
    EXPECT_EQ(std::vector<std::wstring>{Wide(kDigestA)}, list.Digests());
    EXPECT_FALSE(list.Allowed(Wide(kDigestB)));
  }
  // The holder closed its handle at the end of the block, so the same list can now read the file
  // it got nothing from before.
  EXPECT_TRUE(list.Load(held));
  EXPECT_TRUE(list.Allowed(Wide(kDigestB)));
}

// "vtwl.dat" beside the program, whose folder is upper-cased; the file system ignores letter case.
TEST_F(WhiteListFile, EmptyPathReadsTheFileBesideTheProgram) {
  std::wstring folder = dw::test::ProgramFolder();
  // The buffer is changed in place, and the length is passed because this function works on a
  // count of characters.
  CharUpperBuffW(folder.data(), static_cast<DWORD>(folder.size()));
  EXPECT_EQ(folder + L"vtwl.dat", TWhiteList::DefaultPath());

  const std::wstring beside = dw::test::ProgramFolder() + L"vtwl.dat";
  DeleteFileW(beside.c_str());  // left by an interrupted earlier run
  TWhiteList before;
  // The refusal shows that nothing was there beforehand, so the later success must come from the
  // file written next.
  EXPECT_FALSE(before.Load(L""));
  wltest::WriteBytes(beside, Header(kHeaderSum) + Record(kDigestC, kRecordKey));
  TWhiteList list;
  const bool loaded = list.Load(L"");
  // This file lies outside the scratch folder, so nothing else removes it. Deleting it before the
  // checks does no harm, since the digests are already in the list.
  DeleteFileW(beside.c_str());
  EXPECT_TRUE(loaded);
  EXPECT_EQ(std::vector<std::wstring>{Wide(kDigestC)}, list.Digests());
}

// The sink is a plain function and cannot carry state, so the lines it receives are kept at
// namespace scope.
std::vector<std::wstring> g_lines;
void Collect(const wchar_t* line) { g_lines.emplace_back(line); }

TEST_F(WhiteListFile, AllowedTracesQueryAndAnswer) {
  TWhiteList list;
  ASSERT_TRUE(list.Load(WriteDigests(L"vtwl.dat", {kDigestA})));
  std::wstring lower = Wide(kDigestA);
  for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
  struct Case {
    std::wstring query;
    const wchar_t* result;
  };
  // A match is traced as "-1" and a miss as "0". The lower-case query must appear in the trace as
  // it was passed, although it matches an upper-case entry.
  const Case cases[] = {{lower, L"-1"}, {Wide(kDigestB), L"0"}};
  for (const Case& c : cases) {
    g_lines.clear();
    // Collecting starts after Load and stops right after the lookup, so the four lines compared
    // below come from that one call.
    dw::SetTraceSink(&Collect);
    list.Allowed(c.query);
    dw::SetTraceSink(&Discard);
    const std::vector<std::wstring> expected = {
        L"-> Entering to the TWhiteList.Allowed function.",
        L"   Val: SHA1 = " + c.query,
        std::wstring(L"   Result = ") + c.result,
        L"<- Exiting from the TWhiteList.Allowed function.",
    };
    EXPECT_EQ(expected, g_lines);
  }
}

}  // namespace
