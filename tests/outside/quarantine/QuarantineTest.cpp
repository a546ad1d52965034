// The quarantine store through quarantine.dll: moving a dialer in, its metadata, restoring it byte
// for byte, removing entries by the indexes of one refresh, submit marks and damaged entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileSystem.h"
#include "QuarantineExports.h"

namespace dwtest {
namespace {

// Takes entries through their whole life in the real library: a copy of the dialer goes in through
// RemoveInfection, RefreshQuarantineList numbers the entries, and the getters, restore, submit and
// removal calls use those numbers. The tests also look past the API at the disk, where EntryFiles
// lists the stored files so they can be counted, inspected or damaged. Each test has its own
// fixture object and scratch folder, so entries do not carry over.
std::vector<std::wstring> EntryFiles(const std::wstring& folder) {
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW found{};
  dw::ScopedFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &found));
  // A missing folder gives the same empty list as an empty one.
  if (!find) return files;
  // FindFirstFileW has already filled in the first match, so it must be handled before
  // FindNextFileW overwrites it.
  do {
    // Skipping directories also drops the . and .. entries.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(folder + L"\\" + found.cFileName);
  } while (FindNextFileW(find.Get(), &found));
  return files;
}

class QuarantineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dll_.Loaded());
    ASSERT_TRUE(api_.Complete());
    ASSERT_TRUE(scratch_.Created());
    ASSERT_EQ(api_.SetQuarantineDirectoryPath(Store().c_str()), 1);  // created on the way
    original_ = ReadBytes(OutsideLibrary::ExeFolder() + L"dialer_ras.exe");
    // With an empty original, the byte comparisons below would prove nothing.
    ASSERT_FALSE(original_.empty());
  }

  // Two levels deep, and neither exists beforehand, so setting the path also has to create the
  // parent folder.
  std::wstring Store() const { return scratch_ / L"store\\quarantine"; }

  std::wstring Dialer(const std::wstring& name) {
    const std::wstring path = scratch_ / name;
    EXPECT_TRUE(WriteBytes(path, original_));
    return path;
  }

  OutsideLibrary dll_{L"quarantine.dll"};
  QuarantineLibrary api_{dll_};
  TempFolder scratch_;
  std::string original_;
};

TEST_F(QuarantineTest, ADialerMovesInWithItsMetadataAndComesBackByteForByte) {
  const std::wstring source = Dialer(L"dialer.exe");
  ASSERT_EQ(api_.RemoveInfection(0, source.c_str(), L"Heuristic.Dialer.RAS", 5, 1), 1);
  EXPECT_FALSE(FileExists(source));

  ASSERT_EQ(api_.RefreshQuarantineList(), 1);
  EXPECT_EQ(api_.GetQuarantineListSize(), 1u);
  EXPECT_EQ(api_.Take(api_.GetQuarantineList_InfectionPath(0)), source);
  EXPECT_EQ(api_.Take(api_.GetQuarantineList_InfectionName(0)), L"Heuristic.Dialer.RAS");
  EXPECT_EQ(api_.GetQuarantineList_InfectionType(0), 0u);
  EXPECT_EQ(api_.GetQuarantineList_InfectionRisk(0), 5u);
  EXPECT_EQ(api_.GetQuarantineList_FileSize(0), original_.size());
  // Zero stands for an entry that has not been submitted.
  EXPECT_EQ(api_.GetQuarantineList_SubmitDate(0), 0u);
  EXPECT_FALSE(api_.Take(api_.GetQuarantineList_Date(0)).empty());

  // The stored form can neither run nor show the program's bytes to another scanner.
  const auto files = EntryFiles(Store());
  ASSERT_EQ(files.size(), 1u);
  const std::string stored = ReadBytes(files[0]);
  // MZ opens every Windows executable, so a stored file without it cannot be started as one.
  EXPECT_NE(stored.substr(0, 2), "MZ");
  EXPECT_EQ(stored.find("RasDialW"), std::string::npos);
  EXPECT_EQ(stored.find(original_.substr(0, 512)), std::string::npos);

  // An empty target restores to the path the file was taken from.
  ASSERT_EQ(api_.RestoreQuarantineEntry(0, L""), 1);
  EXPECT_EQ(ReadBytes(source), original_);
  // Neither saved nor copies exists yet, so the restore has to create both folders.
  const std::wstring elsewhere = scratch_ / L"saved\\copies\\dialer.exe.dat";
  ASSERT_EQ(api_.RestoreQuarantineEntry(0, elsewhere.c_str()), 1);
  EXPECT_EQ(ReadBytes(elsewhere), original_);

  // Restoring keeps the entry; removing it empties the store.
  ASSERT_EQ(api_.RefreshQuarantineList(), 1);
  EXPECT_TRUE(api_.QuarantineList_RemoveBackup(0));
  // The refresh returns the number of entries, so 0 here means an empty store rather than an
  // error.
  EXPECT_EQ(api_.RefreshQuarantineList(), 0);
  EXPECT_TRUE(EntryFiles(Store()).empty());
}

TEST_F(QuarantineTest, RemovalsKeepTheIndexesOfTheLastRefresh) {
  for (const wchar_t* name : {L"a.exe", L"b.exe", L"c.exe"}) {
    ASSERT_EQ(api_.RemoveInfection(0, Dialer(name).c_str(), L"Heuristic.Dialer.RAS", 0, 1), 1);
  }
  ASSERT_EQ(api_.RefreshQuarantineList(), 3);
  // Reads the path at index 2 instead of expecting c.exe, so the test does not depend on the order
  // in which entries are listed.
  const std::wstring last = api_.Take(api_.GetQuarantineList_InfectionPath(2));
  // First to last, as a multi-selection is deleted: index 1 still means the second entry.
  EXPECT_TRUE(api_.QuarantineList_RemoveBackup(0));
  EXPECT_TRUE(api_.QuarantineList_RemoveBackup(1));
  // A repeated removal must fail; renumbering at once would make it delete the third entry
  // instead.
  EXPECT_FALSE(api_.QuarantineList_RemoveBackup(1));
  // A removed entry keeps its place but reads as empty text and size 0 until the next refresh.
  EXPECT_EQ(api_.Take(api_.GetQuarantineList_InfectionPath(0)), L"");
  EXPECT_EQ(api_.GetQuarantineList_FileSize(0), 0u);
  ASSERT_EQ(api_.RefreshQuarantineList(), 1);
  // The refresh closes the gaps, so the entry that was at index 2 is now at 0.
  EXPECT_EQ(api_.Take(api_.GetQuarantineList_InfectionPath(0)), last);
}

TEST_F(QuarantineTest, SubmitMarksAreStoredWithTheEntry) {
  ASSERT_EQ(api_.RemoveInfection(0, Dialer(L"dialer.exe").c_str(), L"User", 9, 1), 1);
  ASSERT_EQ(api_.RefreshQuarantineList(), 1);
  // Readings of the clock before and after the call enclose the stamp, so the check needs no
  // tolerance.
  const int64_t before = dw::LocalUnixNow();
  ASSERT_TRUE(api_.SetQuarantineList_SubmitStatus(0, -1));
  const int64_t after = dw::LocalUnixNow();
  // Refreshing before the date is read shows that the mark was stored with the entry and not just
  // kept in the loaded list.
  ASSERT_EQ(api_.RefreshQuarantineList(), 1);
  const int64_t submitted = api_.GetQuarantineList_SubmitDate(0);
  EXPECT_GE(submitted, before);
  EXPECT_LE(submitted, after);
  ASSERT_TRUE(api_.SetQuarantineList_SubmitStatus(0, 0));
  ASSERT_EQ(api_.RefreshQuarantineList(), 1);
  EXPECT_EQ(api_.GetQuarantineList_SubmitDate(0), 0u);
}

TEST_F(QuarantineTest, ADamagedEntryIsNeverRestored) {
  ASSERT_EQ(api_.RemoveInfection(0, Dialer(L"dialer.exe").c_str(), L"Heuristic.Dialer.RAS", 0, 1), 1);
  const auto files = EntryFiles(Store());
  ASSERT_EQ(files.size(), 1u);
  std::string stored = ReadBytes(files[0]);
  // XOR with a non-zero value always changes the byte, and the file's length stays the same.
  stored[stored.size() - 100] ^= 0x55;
  ASSERT_TRUE(WriteBytes(files[0], stored));

  const std::wstring target = scratch_ / L"target.exe";
  ASSERT_TRUE(WriteBytes(target, "keep me"));
  // The damaged entry is still listed; it is the restore that refuses it.
  ASSERT_EQ(api_.RefreshQuarantineList(), 1);
  EXPECT_EQ(api_.RestoreQuarantineEntry(0, target.c_str()), 0);
  // The refusal must come before the target is overwritten, so the file already there keeps its
  // content.
  EXPECT_EQ(ReadBytes(target), "keep me");
  // The dialer was moved out and EntryFiles skips the store's folder, which leaves target.exe as
  // the one file expected here.
  EXPECT_EQ(EntryFiles(scratch_.Path()).size(), 1u);  // no partial file left beside the target
}

TEST_F(QuarantineTest, FailuresAreReportedAndChangeNothing) {
  EXPECT_EQ(api_.RemoveInfection(0, (scratch_ / L"missing.exe").c_str(), L"x", 0, 1), -1);
  EXPECT_EQ(api_.RemoveInfection(0, scratch_.Path().c_str(), L"x", 0, 1), -1);  // a folder
  EXPECT_EQ(api_.RemoveInfection(0, nullptr, nullptr, 0, 1), -1);
  EXPECT_EQ(api_.RefreshQuarantineList(), 0);
  // The list is empty after the refresh above, so index 0 is already out of range.
  EXPECT_EQ(api_.RestoreQuarantineEntry(0, L""), 0);
  EXPECT_FALSE(api_.QuarantineList_RemoveBackup(-1));
  EXPECT_FALSE(api_.SetQuarantineList_SubmitStatus(7, -1));
  // Failure is reported as an empty text, which is also what quarantine_pack tests for.
  EXPECT_EQ(std::wstring(api_.PackSubmitFile(0, scratch_.Path().c_str(), L"", L"", L"", L"", L"", L"")), L"");

  // Keeping the source is a copy into the quarantine.
  const std::wstring kept = Dialer(L"kept.exe");
  // With 0 as the last argument the file is stored and the source stays, byte for byte.
  ASSERT_EQ(api_.RemoveInfection(0, kept.c_str(), L"x", 0, 0), 1);
  EXPECT_EQ(ReadBytes(kept), original_);
  EXPECT_EQ(api_.RefreshQuarantineList(), 1);
}

}  // namespace
}  // namespace dwtest
