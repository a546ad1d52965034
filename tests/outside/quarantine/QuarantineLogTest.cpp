// The quarantine log through quarantine.dll: one row per quarantine, restore and removal, read
// back by position, trimmed by its row limit, and silent while it is switched off.
#include <gtest/gtest.h>

#include <string>

#include "QuarantineExports.h"

namespace dwtest {
namespace {

// Drives the log through the same calls that fill it in use: RemoveInfection,
// RestoreQuarantineEntry and QuarantineList_RemoveBackup each add a row, which the tests then read
// by position. SetUp sets the quarantine directory but opens no log, so each test chooses its own
// log path and whether recording is on.
class QuarantineLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dll_.Loaded());
    ASSERT_TRUE(api_.Complete());
    ASSERT_TRUE(scratch_.Created());
    ASSERT_EQ(api_.SetQuarantineDirectoryPath((scratch_ / L"quarantine").c_str()), 1);
  }

  std::wstring Dialer(const std::wstring& name) {
    const std::wstring path = scratch_ / name;
    // Each call writes a new copy, because quarantining with a last argument of 1 takes the source
    // file away.
    EXPECT_TRUE(WriteBytes(path, ReadBytes(OutsideLibrary::ExeFolder() + L"dialer_ras.exe")));
    return path;
  }

  // Declared before api_, which is built from it; members are created in this order and destroyed
  // in reverse.
  OutsideLibrary dll_{L"quarantine.dll"};
  QuarantineLibrary api_{dll_};
  TempFolder scratch_;
};

TEST_F(QuarantineLogTest, EachQuarantineRestoreAndRemovalIsARow) {
  EXPECT_EQ(api_.GetQuarantineLogSize(), 0u);
  EXPECT_EQ(api_.QuarantineLog_Clear(), -1);  // no log open yet
  ASSERT_TRUE(api_.SetQuarantineLog((scratch_ / L"logs\\quarantine.db3").c_str(), true));

  const std::wstring source = Dialer(L"dialer.exe");
  ASSERT_EQ(api_.RemoveInfection(4, source.c_str(), L"Heuristic.Dialer.RAS", 7, 1), 1);
  ASSERT_EQ(api_.RefreshQuarantineList(), 1);
  ASSERT_EQ(api_.RestoreQuarantineEntry(0, L""), 1);
  ASSERT_TRUE(api_.QuarantineList_RemoveBackup(0));

  ASSERT_EQ(api_.GetQuarantineLogSize(), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Rows come oldest first, and the events are numbered 1 for quarantine, 2 for restore and 3
    // for removal, so row i holds event i + 1.
    EXPECT_EQ(api_.GetQuarantineLog_Event(i), static_cast<uint32_t>(i + 1));
    EXPECT_EQ(api_.GetQuarantineLog_InfectionType(i), 4u);
    EXPECT_EQ(api_.GetQuarantineLog_InfectionRisk(i), 7u);
    EXPECT_EQ(api_.Take(api_.GetQuarantineLog_InfectionPath(i)), source);
    EXPECT_EQ(api_.Take(api_.GetQuarantineLog_InfectionName(i)), L"Heuristic.Dialer.RAS");
    EXPECT_GT(api_.GetQuarantineLog_Date(i), 1700000000u);
  }
  // Index 3 is one past the last row and gives an empty text, not a null, which Take would show as
  // <null>.
  EXPECT_EQ(api_.Take(api_.GetQuarantineLog_InfectionPath(3)), L"");

  EXPECT_EQ(api_.QuarantineLog_RemoveItem(0), 1);
  ASSERT_EQ(api_.GetQuarantineLogSize(), 2u);
  // Log positions close up at once: the restore row moves from 1 to 0. Quarantine list indexes, by
  // contrast, stay put until the next refresh.
  EXPECT_EQ(api_.GetQuarantineLog_Event(0), 2u);
  EXPECT_EQ(api_.QuarantineLog_RemoveItem(5), -1);

  // With a limit of one row, a new row pushes the older ones out.
  EXPECT_EQ(api_.SetQuarantineLogIntegrity(L"QuarantineLogs", 1), 1);
  ASSERT_EQ(api_.RemoveInfection(0, Dialer(L"second.exe").c_str(), L"User", 9, 1), 1);
  // Two rows were left and a third came in, so the limit of 1 drops the two older ones.
  ASSERT_EQ(api_.GetQuarantineLogSize(), 1u);
  EXPECT_EQ(api_.Take(api_.GetQuarantineLog_InfectionName(0)), L"User");
  EXPECT_EQ(api_.SetQuarantineLogIntegrity(L"No such table; drop", 1), -1);

  EXPECT_EQ(api_.QuarantineLog_Clear(), 1);
  EXPECT_EQ(api_.GetQuarantineLogSize(), 0u);
}

TEST_F(QuarantineLogTest, ASwitchedOffLogRecordsNothing) {
  ASSERT_TRUE(api_.SetQuarantineLog((scratch_ / L"quarantine.db3").c_str(), false));
  ASSERT_EQ(api_.RemoveInfection(0, Dialer(L"dialer.exe").c_str(), L"Heuristic.Dialer.RAS", 0, 1), 1);
  EXPECT_EQ(api_.GetQuarantineLogSize(), 0u);
  ASSERT_TRUE(api_.SetQuarantineLog((scratch_ / L"quarantine.db3").c_str(), true));
  ASSERT_EQ(api_.RemoveInfection(0, Dialer(L"again.exe").c_str(), L"Heuristic.Dialer.RAS", 0, 1), 1);
  // A count of 2 would mean that the quarantine made while the log was off had been recorded after
  // all.
  EXPECT_EQ(api_.GetQuarantineLogSize(), 1u);
}

}  // namespace
}  // namespace dwtest
