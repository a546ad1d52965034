// The update history: passes with their dependent rows, trimmed to the newest passes, and read back
// the way the history exports do.
#include <gtest/gtest.h>

#include <string>

#include "ScratchFolder.h"
#include "UpdateLogsTable.h"

namespace dwtest {
namespace {

using dw::update::DetailFlag;
using dw::update::TUpdateLogsTable;

// GoogleTest creates a new fixture object for each test, so no test sees another's rows. The tests
// keep their log objects as locals, which are destroyed before scratch_ is.
class UpdateLogsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.Created()); }

  // A table name can't be bound as an SQL parameter, so it is joined into the statement; callers
  // pass fixed names only. The count comes back as text, hence comparisons such as L"10".
  std::wstring Count(TUpdateLogsTable& logs, const std::wstring& table) {
    return logs.FirstRow(L"SELECT COUNT(*) FROM " + table + L";");
  }

  // A pass with one row in every dependent table.
  int64_t Pass(TUpdateLogsTable& logs) {
    // The first argument is read back as AutoUpdate and the second as Started. The checks below
    // are EXPECTs because the method returns the id.
    const int64_t id = logs.InsertSession(false, 100, 0, 0, 0, 0);
    EXPECT_GT(id, 0);
    EXPECT_TRUE(logs.InsertRequest(id, L"http://127.0.0.1/update.ini", 200, L"OK"));
    EXPECT_TRUE(logs.InsertModule(id, L"core.dll", L"1.0.0.0", L"0123"));
    EXPECT_TRUE(logs.InsertOfferedFile(id, L"http://127.0.0.1/core.dll", L"", L"core.dll", 10, L"0123", L"Core"));
    EXPECT_GT(logs.InsertFetchedFile(id, L"C:\\suite\\core.dll", 10, L"0123", L"Core", false, false), 0);
    return id;
  }

  TempFolder scratch_;
};

TEST_F(UpdateLogsTest, APassIsReadBackAndItsRowsGoWithIt) {
  // The test doesn't create the logs folder; the table object has to.
  TUpdateLogsTable logs(scratch_ / L"logs\\update.db3");
  EXPECT_EQ(logs.RecordCount(), 0);
  // A request before any pass has no session.
  ASSERT_TRUE(logs.InsertRequest(0, L"http://127.0.0.1/", 404, L"Not Found"));
  // Session 0 is stored as NULL, so this request belongs to no pass and survives the removal of
  // one further down.
  EXPECT_EQ(logs.FirstRow(L"SELECT SessionID IS NULL FROM URequests;"), L"1");

  const int64_t id = Pass(logs);
  // The id equals the count here because this is the first pass in a new database.
  EXPECT_EQ(logs.RecordCount(), id);
  EXPECT_EQ(logs.IntegerValue(id, L"Started"), 100);
  EXPECT_EQ(logs.IntegerValue(id, L"Result"), 0);
  ASSERT_TRUE(logs.FinishSession(id, 200, 1, 1, 10));
  EXPECT_EQ(logs.IntegerValue(id, L"Finished"), 200);  // the cached row is read again
  EXPECT_EQ(logs.IntegerValue(id, L"Result"), 1);
  // An unknown pass and an unknown column both read as 0, so a caller can't tell them from a
  // stored 0, such as the Result of an unfinished pass.
  EXPECT_EQ(logs.IntegerValue(id + 1, L"Result"), 0);
  EXPECT_EQ(logs.IntegerValue(id, L"NoSuchColumn"), 0);
  ASSERT_TRUE(logs.SetSessionValue(id, L"Result", 4));
  EXPECT_EQ(logs.IntegerValue(id, L"Result"), 4);
  // Column names can't be bound as parameters either, so a name carrying SQL is refused. ID is
  // refused as well, since the dependent rows refer to it.
  EXPECT_FALSE(logs.SetSessionValue(id, L"Result = 0; --", 1));
  EXPECT_FALSE(logs.SetSessionValue(id, L"ID", 1));

  // The pass has a single details row, so both values of the flag must lead to the same id.
  const int64_t details = logs.DetailsId(id, false);
  EXPECT_EQ(logs.DetailsId(id, true), details);
  EXPECT_EQ(logs.DetailsRow(details), L"0|0|C:\\suite\\core.dll|10");
  ASSERT_TRUE(logs.SetDetailFlag(id, details, DetailFlag::Downloaded, true));
  // The row holds the full path C:\suite\core.dll while the call names only core.dll; the match is
  // on the last part of the path.
  ASSERT_TRUE(logs.SetCopyedByFileName(id, L"core.dll", true));
  EXPECT_EQ(logs.DetailsRow(details), L"1|1|C:\\suite\\core.dll|10");
  const int64_t modules = logs.ModulesId(id, true);
  EXPECT_EQ(logs.ModulesRow(modules), std::to_wstring(modules) + L"|" + std::to_wstring(id) + L"|core.dll|1.0.0.0|0123");
  // Ids that don't exist give 0 and an empty text, not an error.
  EXPECT_EQ(logs.DetailsId(id + 1, true), 0);
  EXPECT_EQ(logs.DetailsRow(details + 1), L"");

  // Removing the pass must also take its rows in the dependent tables.
  ASSERT_TRUE(logs.RemoveSession(id));
  for (const wchar_t* table : {L"ULogs", L"USessionDetails", L"USessionModules", L"USessionUpdates"}) {
    EXPECT_EQ(Count(logs, table), L"0") << table;
  }
  EXPECT_EQ(Count(logs, L"URequests"), L"1");  // the one without a session stays
}

TEST_F(UpdateLogsTest, TheNewestPassesStayWithinTheLimit) {
  TUpdateLogsTable logs(scratch_ / L"update.db3");
  for (int i = 0; i < 11; ++i) Pass(logs);
  EXPECT_EQ(Count(logs, L"ULogs"), L"11");  // limit 0 keeps every pass
  ASSERT_TRUE(logs.SetRecordsLimit(L"ULogs", 10));
  // The twelfth pass exceeds the limit of 10, so the oldest ones go. If the ids run from 1 to 12,
  // the smallest left is 12 - 9 = 3.
  const int64_t newest = Pass(logs);
  EXPECT_EQ(Count(logs, L"ULogs"), L"10");
  EXPECT_EQ(logs.FirstRow(L"SELECT MIN(ID) FROM ULogs;"), std::to_wstring(newest - 9));
  // Each pass has one row per table, so a count above 10 would reveal rows left behind by a
  // trimmed pass.
  for (const wchar_t* table : {L"URequests", L"USessionDetails", L"USessionModules", L"USessionUpdates"}) {
    EXPECT_EQ(Count(logs, table), L"10") << table;
  }
  // The bound is exclusive: rows of passes before newest go and its own single row stays.
  ASSERT_TRUE(logs.PruneOfferedFilesBefore(newest));
  ASSERT_TRUE(logs.PruneModulesBefore(newest));
  EXPECT_EQ(Count(logs, L"USessionUpdates"), L"1");
  EXPECT_EQ(Count(logs, L"USessionModules"), L"1");
  ASSERT_TRUE(logs.Clear());
  EXPECT_EQ(logs.RecordCount(), 0);
  EXPECT_EQ(Count(logs, L"USessionDetails"), L"0");
}

TEST_F(UpdateLogsTest, TextsAreStoredAsReceivedAndFileNamesMatchOnlyThemselves) {
  TUpdateLogsTable logs(scratch_ / L"update.db3");
  const int64_t id = logs.InsertSession(true, 1, 0, 0, 0, 0);
  // The quotes and the SQL in this text must come back unchanged, and the table it names must
  // still be there for the checks below.
  const std::wstring quoted = L"it's \"quoted\"; DROP TABLE ULogs; --";
  ASSERT_GT(logs.InsertFetchedFile(id, L"C:\\a\\x_y.dll", 1, L"", quoted, false, false), 0);
  // This name differs from x_y.dll only at the "_", which matches any character in an SQL LIKE.
  // Treated as a pattern, it would mark both rows and the sum below would be 2.
  ASSERT_GT(logs.InsertFetchedFile(id, L"C:\\a\\xzy.dll", 1, L"", L"", false, false), 0);
  EXPECT_EQ(logs.FirstRow(L"SELECT Description FROM USessionDetails WHERE ID = ?1;", {logs.DetailsId(id, false)}),
            quoted);
  // "_" is a character of the name, not a pattern.
  ASSERT_TRUE(logs.SetCopyedByFileName(id, L"x_y.dll", true));
  EXPECT_EQ(logs.FirstRow(L"SELECT SUM(Copyed) FROM USessionDetails;"), L"1");
  EXPECT_EQ(logs.IntegerValue(id, L"AutoUpdate"), 1);
  // A second object on the same file finds the tables as they are.
  TUpdateLogsTable again(scratch_ / L"update.db3");
  // The first object is still open here, and the second must see its pass instead of starting
  // afresh.
  EXPECT_EQ(again.RecordCount(), id);
}

}  // namespace
}  // namespace dwtest
