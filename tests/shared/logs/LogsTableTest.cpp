// The log tables on real database files: creation, checks and rebuilds, trimming, dates, reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LogsDB.h"
#include "LogsTestSupport.h"

namespace {

using dw::TColumnInfo;
using dw::TIDSLogsTable;
using dw::test::LogsFolderTest;
using dw::test::QueryRows;
using dw::test::RunSql;
using dw::test::TTestTable;
using Rows = std::vector<std::wstring>;

using LogsTable = LogsFolderTest;

// Each string is one row as QueryRows joins it: name, revision, limit. A limit of 0 means no
// trimming.
const Rows kFreshIntegrityRows = {L"DBIntegrity|1|0", L"IDSLogs|1|0"};
constexpr wchar_t kIntegrityQuery[] = L"SELECT TableName, Revision, RecordsLimit FROM DBIntegrity ORDER BY ID;";
// quote() turns a missing default into the text NULL, which an empty-string default would not
// give. "notnull" is quoted because SQLite also reads NOTNULL as an operator.
constexpr wchar_t kIdsLayoutQuery[] =
    L"SELECT cid, name, type, \"notnull\", quote(dflt_value), pk FROM pragma_table_info('IDSLogs');";
const Rows kIdsLayout = {L"0|ID|INTEGER|0|NULL|1",  L"1|Date|INTEGER|0|NULL|0", L"2|Event|INTEGER|0|NULL|0",
                         L"3|FileName|TEXT|0|NULL|0", L"4|PID|INTEGER|0|NULL|0",  L"5|Infection|INTEGER|0|NULL|0"};

TEST_F(LogsTable, MissingFoldersAreCreatedWithTheDatabase) {
  // Non-ASCII names and spaces: the path must reach the file system as the same wide text.
  const std::wstring path = Path(L"new folder\\\u0416\u00fcrnal\\deeper\\logs \u00e9.db");
  {
    // The constructor alone has to make the folders, the file and both tables; nothing else writes
    // before the file is read back.
    TIDSLogsTable table(path);
    EXPECT_EQ(path, table.DatabaseFile());
  }
  EXPECT_EQ(kFreshIntegrityRows, QueryRows(path, kIntegrityQuery));
  EXPECT_EQ(kIdsLayout, QueryRows(path, kIdsLayoutQuery));

  // Re-pointing an object creates the folder and an empty file; the tables come with the next
  // object on it.
  const std::wstring other = Path(L"second\\\u00e5\\other.db");
  TIDSLogsTable table(path);
  table.SetDatabaseFile(other);
  EXPECT_EQ(other, table.DatabaseFile());
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(other.c_str(), GetFileExInfoStandard, &data));
  // Zero bytes show that no table was made yet, since an SQLite file holding a table has at least
  // one page.
  EXPECT_EQ(0u, data.nFileSizeLow);
  { TIDSLogsTable second(other); }
  EXPECT_EQ(kFreshIntegrityRows, QueryRows(other, kIntegrityQuery));
}

TEST_F(LogsTable, RecordsLimitKeepsTheNewestIds) {
  struct Case {
    int64_t limit;
    int inserts;
    std::wstring keptIds;
  };
  // With limit 3 and five inserts, IDs 1 and 2 are trimmed and 3,4,5 stay. Limit 0 keeps all four
  // rows, and limit 5 is never reached by two.
  const Case cases[] = {{3, 5, L"3,4,5"}, {0, 4, L"1,2,3,4"}, {1, 3, L"3"}, {5, 2, L"1,2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", " << c.inserts << " rows");
    // The limit names the file, so each case needs a limit of its own. A repeated one would reopen
    // the earlier file and continue its IDs.
    const std::wstring path = Path(L"limit" + std::to_wstring(c.limit) + L".db");
    TIDSLogsTable table(path);
    ASSERT_TRUE(table.SetRecordsLimit(dw::kIdsLogsTableName, c.limit));
    for (int i = 1; i <= c.inserts; ++i) ASSERT_TRUE(table.Insert(33, L"ROW" + std::to_wstring(i), i, 253));
    // Each kept row is still the row inserted under its ID.
    EXPECT_EQ(Rows{c.keptIds}, QueryRows(path, L"SELECT group_concat(ID) FROM IDSLogs WHERE FileName = 'ROW' || ID;"));
    // The query above skips rows whose name does not match their ID. Without that filter the list
    // must be the same, so no stray row was left behind.
    EXPECT_EQ(Rows{c.keptIds}, QueryRows(path, L"SELECT group_concat(ID) FROM IDSLogs;"));
  }
}

TEST_F(LogsTable, InsertStampsTheLocalTimeUnlessTheRowHasADate) {
  const std::wstring path = Path(L"dates.db");
  TIDSLogsTable table(path);
  // The clock is read on both sides of the insert, so the stored date must fall between the two
  // readings however long the insert takes.
  const int64_t before = dw::test::LocalSecondsNow();
  ASSERT_TRUE(table.Insert(65, L"C:\\A.EXE", 1, 2));
  const int64_t after = dw::test::LocalSecondsNow();
  const int64_t date = table.IntegerValue(1, L"Date");
  // One second either side for the clocks' different rounding.
  EXPECT_GE(date, before - 1);
  EXPECT_LE(date, after + 1);
  // An INTEGER column in SQLite still accepts text or a fraction, so the stored type is checked as
  // well as the value.
  EXPECT_EQ(Rows{L"integer"}, QueryRows(path, L"SELECT typeof(Date) FROM IDSLogs WHERE ID = 1;"));

  // This row brings its own date, which must survive as 12345 instead of being stamped over. It
  // gets ID 2, after the insert above.
  ASSERT_TRUE(table.Execute(L"INSERT INTO IDSLogs(Date, Event) VALUES(12345, 1);"));
  EXPECT_EQ(12345, table.IntegerValue(2, L"Date"));
}

TEST_F(LogsTable, FileNamesAreStoredUnchanged) {
  // Each name would change if it were pasted into SQL, used as a format string, cut at a line
  // break or converted to a narrow code page. The empty one must be stored like the others.
  const std::wstring names[] = {
      L"C:\\PROGRAM FILES\\O'BRIEN\\DIAL'ER.EXE",
      L"'); DROP TABLE IDSLogs; --",
      L"",
      L"C:\\\u0414\u0418\u0410\u041b\\\u00dc\u00df.EXE",
      L"A|B\r\nC\t%s %d ?1 :x",
  };
  const std::wstring path = Path(L"names.db");
  TIDSLogsTable table(path);
  // Follows the IDs SQLite gives in a new table: 1 for the first row, then one more for each
  // insert.
  int64_t id = 0;
  for (const auto& name : names) {
    ASSERT_TRUE(table.Insert(544, name, 4, 5)) << name;
    ++id;
    EXPECT_EQ(name, table.Value(id, L"FileName"));
    // The second connection reads the file itself, so a value held in the table object cannot hide
    // a wrong one on disk. With a single column selected, the "|" in the last name cannot be
    // mistaken for a separator.
    EXPECT_EQ(Rows{name}, QueryRows(path, L"SELECT FileName FROM IDSLogs WHERE ID = " + std::to_wstring(id) + L";"));
  }
  // The two tables are DBIntegrity and IDSLogs, so the name containing DROP TABLE was stored as
  // plain text.
  EXPECT_EQ(Rows{L"2"}, QueryRows(path, L"SELECT count(*) FROM sqlite_master WHERE type = 'table';"));
  EXPECT_EQ(id, table.RecordCount());
}

TEST_F(LogsTable, OutdatedOrChangedTablesAreRebuiltEmpty) {
  struct Case {
    const wchar_t* what;
    std::wstring damage;  // run on the file between two openings
    bool rowsKept;
  };
  // A revision above the expected 1 is treated like one below it. The wrong-type case keeps all
  // six column names and changes only FileName, and it inserts a row so that an empty table
  // afterwards proves a rebuild. When DBIntegrity itself is outdated, the entry for IDSLogs goes
  // with it, so the log is rebuilt too.
  const Case cases[] = {
      {L"untouched", L"", true},
      {L"revision 0", L"UPDATE DBIntegrity SET Revision = 0 WHERE TableName = 'IDSLogs';", false},
      {L"revision 2", L"UPDATE DBIntegrity SET Revision = 2 WHERE TableName = 'IDSLogs';", false},
      {L"integrity row missing", L"DELETE FROM DBIntegrity WHERE TableName = 'IDSLogs';", false},
      {L"a column too many", L"ALTER TABLE IDSLogs ADD COLUMN Extra TEXT;", false},
      {L"a column of another type",
       L"DROP TABLE IDSLogs; CREATE TABLE IDSLogs(ID INTEGER PRIMARY KEY, Date INTEGER, Event INTEGER,"
       L" FileName INTEGER, PID INTEGER, Infection INTEGER); INSERT INTO IDSLogs(Event) VALUES(1);",
       false},
      {L"integrity table outdated itself", L"UPDATE DBIntegrity SET Revision = 0 WHERE TableName = 'DBIntegrity';",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring path = Path(std::wstring(c.what) + L".db");
    {
      TIDSLogsTable table(path);
      // Three rows and a limit of 10 are the marks to look for later: a rebuild loses both, giving
      // a count of 0 and a limit of 0.
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(table.Insert(33, L"X", i, 1));
      ASSERT_TRUE(table.SetRecordsLimit(dw::kIdsLogsTableName, 10));
    }
    if (!c.damage.empty()) RunSql(path, c.damage);

    // Opening the file again is what runs the check and, where needed, the rebuild.
    TIDSLogsTable table(path);
    EXPECT_EQ(c.rowsKept ? 3 : 0, table.RecordCount());
    const Rows integrity = c.rowsKept ? Rows{L"DBIntegrity|1|0", L"IDSLogs|1|10"} : kFreshIntegrityRows;
    // Sorted by name, not ID, so the result does not depend on the order in which the entries were
    // written back.
    EXPECT_EQ(integrity, QueryRows(path, L"SELECT TableName, Revision, RecordsLimit FROM DBIntegrity ORDER BY TableName;"));
    EXPECT_EQ(kIdsLayout, QueryRows(path, kIdsLayoutQuery));
    // The rebuilt table has its trigger again: a new row gets a date.
    ASSERT_TRUE(table.Insert(42, L"Y", 1, 1));
    // RecordCount gives the highest ID, which is the row just inserted: 4 where the rows were
    // kept, 1 after a rebuild.
    EXPECT_NE(0, table.IntegerValue(table.RecordCount(), L"Date"));
  }
}

// Two generations of one table's definition: the second adds columns.
const TColumnInfo kNotesV1[] = {
    {0, L"ID", L"INTEGER", 0, L"", 1},
    {1, L"Date", L"INTEGER", 0, L"", 0},
    {2, L"Note", L"TEXT", 0, L"", 0},
};
// SQLite adds a NOT NULL column to an existing table only with a default that is not NULL, hence
// the 7 for Count. The apostrophe in the Label default has to be doubled when it is written into
// the statement.
const TColumnInfo kNotesV2[] = {
    {0, L"ID", L"INTEGER", 0, L"", 1},
    {1, L"Date", L"INTEGER", 0, L"", 0},
    {2, L"Note", L"TEXT", 0, L"", 0},
    {3, L"Count", L"INTEGER", 1, L"7", 0},
    {4, L"Label", L"TEXT", 0, L"it's", 0},
};

TEST_F(LogsTable, NewlyDefinedColumnsAreAddedKeepingTheRows) {
  const std::wstring path = Path(L"notes.db");
  {
    TTestTable table(path, kNotesV1);
    ASSERT_TRUE(table.Ensured());
    ASSERT_TRUE(table.ExecuteBound(L"INSERT INTO Notes(Note) VALUES(?1);", {L"first"}));
    ASSERT_TRUE(table.ExecuteBound(L"INSERT INTO Notes(Note) VALUES(?1);", {L"second"}));
  }
  // Both rows were inserted before Count and Label existed, so their last two values can come only
  // from the column defaults.
  const Rows expected = {L"1|first|7|it's", L"2|second|7|it's"};
  // The second opening extends the table; the third finds it current and leaves it alone.
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    TTestTable table(path, kNotesV2);
    EXPECT_TRUE(table.Ensured());
    EXPECT_EQ(expected, QueryRows(path, L"SELECT ID, Note, Count, Label FROM Notes ORDER BY ID;"));
    // Without quote() a missing default reads as empty text. SQLite reports a default as SQL
    // source, so the Label default appears quoted, with its apostrophe doubled.
    EXPECT_EQ((Rows{L"0|ID|INTEGER|0||1", L"1|Date|INTEGER|0||0", L"2|Note|TEXT|0||0", L"3|Count|INTEGER|1|7|0",
                    L"4|Label|TEXT|0|'it''s'|0"}),
              QueryRows(path, L"SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('Notes');"));
    // TTestTable starts with an empty column list, so all five entries were filled in while the
    // table was checked, whether or not it had to be extended.
    EXPECT_EQ(5u, table.Description().Columns.size());
  }
  EXPECT_EQ(Rows{L"Notes|1|0"}, QueryRows(path, L"SELECT TableName, Revision, RecordsLimit FROM DBIntegrity WHERE TableName = 'Notes';"));
}

TEST_F(LogsTable, UnsafeDefinitionsCreateNothing) {
  // Pasted into CREATE TABLE, this name would read as two columns, Note and Evil.
  const TColumnInfo badColumnName[] = {{0, L"ID", L"INTEGER", 0, L"", 1}, {1, L"Note TEXT, Evil", L"TEXT", 0, L"", 0}};
  const TColumnInfo badType[] = {{0, L"ID", L"INTEGER", 0, L"", 1},
                                 {1, L"Note", L"TEXT); DROP TABLE DBIntegrity; --", 0, L"", 0}};
  const TColumnInfo badDefault[] = {{0, L"ID", L"INTEGER", 0, L"", 1},
                                    {1, L"Count", L"INTEGER", 0, L"0); DROP TABLE DBIntegrity; --", 0}};
  // Refused even for a new table, where SQLite itself would accept it.
  const TColumnInfo notNullWithoutDefault[] = {{0, L"ID", L"INTEGER", 0, L"", 1}, {1, L"Count", L"INTEGER", 1, L"", 0}};
  struct Case {
    const wchar_t* what;
    std::wstring table;
    std::span<const TColumnInfo> columns;
  };
  const Case cases[] = {
      {L"table name", L"Notes; DROP TABLE DBIntegrity", kNotesV1},
      {L"quoted table name", L"\"Notes\"", kNotesV1},
      {L"empty table name", L"", kNotesV1},
      {L"no columns", L"Notes", {}},
      {L"column name", L"Notes", badColumnName},
      {L"type", L"Notes", badType},
      {L"integer default", L"Notes", badDefault},
      {L"NOT NULL without default", L"Notes", notNullWithoutDefault},
  };
  const std::wstring path = Path(L"unsafe.db");
  // Creates DBIntegrity first, so the DROP TABLE texts below have a real target and the schema
  // comparison would show its loss.
  TIDSLogsTable table(path);
  const Rows schema = QueryRows(path, L"SELECT type, name FROM sqlite_master ORDER BY name;");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dw::TRow description{1, c.table, {}};
    EXPECT_FALSE(table.CreateTable(description, c.columns));
    EXPECT_EQ(schema, QueryRows(path, L"SELECT type, name FROM sqlite_master ORDER BY name;"));
  }
  // A refused definition must not leave an entry in the integrity table either.
  EXPECT_EQ(kFreshIntegrityRows, QueryRows(path, kIntegrityQuery));
}

TEST_F(LogsTable, ValuesComeFromTheRowAskedFor) {
  const std::wstring path = Path(L"values.db");
  TIDSLogsTable table(path);
  EXPECT_EQ(L"", table.Value(1, L"Event"));
  ASSERT_TRUE(table.Insert(33, L"A.EXE", 10, 1));
  ASSERT_TRUE(table.Insert(42, L"B.EXE", 20, 2));

  EXPECT_EQ(L"42", table.Value(2, L"Event"));
  EXPECT_EQ(L"B.EXE", table.Value(2, L"FileName"));
  EXPECT_EQ(L"2", table.Value(2, L"ID"));
  EXPECT_EQ(20, table.IntegerValue(2, L"PID"));
  EXPECT_EQ(0, table.IntegerValue(2, L"FileName"));  // not an INTEGER column
  EXPECT_EQ(L"", table.Value(2, L"event"));          // names are case-sensitive
  EXPECT_EQ(L"", table.Value(99, L"Event"));
  // This has to be the last read before the deletion below, because the object caches one row and
  // this puts row 1 there.
  EXPECT_EQ(L"33", table.Value(1, L"Event"));

  // Row 1 is cached now: it is answered without a query, even after another connection
  // deleted it; once another row was read, the database says it is gone.
  RunSql(path, L"DELETE FROM IDSLogs WHERE ID = 1;");
  EXPECT_EQ(L"A.EXE", table.Value(1, L"FileName"));
  EXPECT_EQ(L"B.EXE", table.Value(2, L"FileName"));
  EXPECT_EQ(L"", table.Value(1, L"FileName"));

  // A change through the object drops the cached row it may have touched...
  ASSERT_TRUE(table.ExecuteBound(L"UPDATE IDSLogs SET FileName = ?1 WHERE ID = 2;", {L"C.EXE"}));
  EXPECT_EQ(L"C.EXE", table.Value(2, L"FileName"));
  // ...and so does an insert that takes the ID of a cached row deleted elsewhere (the newest).
  ASSERT_TRUE(table.Insert(65, L"D.EXE", 30, 3));
  // Only row 2 was left, so the new row gets ID 3; reading it puts it in the cache.
  EXPECT_EQ(L"D.EXE", table.Value(3, L"FileName"));
  RunSql(path, L"DELETE FROM IDSLogs WHERE ID = 3;");
  // With row 3 deleted the highest ID is 2 again, so SQLite hands out 3 a second time. A cached
  // row left in place would still answer D.EXE.
  ASSERT_TRUE(table.Insert(65, L"E.EXE", 40, 4));
  EXPECT_EQ(L"E.EXE", table.Value(3, L"FileName"));

  // A new object caches the first row under ID 0.
  TIDSLogsTable reopened(path);
  // Row 1 is gone, so the first row is the one with ID 2, and its own ID is returned, not the 0
  // asked for.
  EXPECT_EQ(L"2", reopened.Value(0, L"ID"));
}

TEST_F(LogsTable, RecordCountIsTheHighestId) {
  const std::wstring path = Path(L"count.db");
  TIDSLogsTable table(path);
  EXPECT_EQ(0, table.RecordCount());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(table.Insert(33, L"X", i, 1));
  EXPECT_EQ(3, table.RecordCount());
  ASSERT_TRUE(table.Execute(L"DELETE FROM IDSLogs WHERE ID = 3;"));
  EXPECT_EQ(2, table.RecordCount());
  // Only row 2 remains, yet the count stays 2: the value is the highest ID, not the number of
  // rows.
  ASSERT_TRUE(table.Execute(L"DELETE FROM IDSLogs WHERE ID = 1;"));
  EXPECT_EQ(2, table.RecordCount());
}

TEST_F(LogsTable, TheFileIsClosedBetweenOperations) {
  const std::wstring path = Path(L"closed.db");
  const std::wstring moved = Path(L"moved.db");
  // An open database file cannot be renamed; a closed one can (and is renamed back).
  const auto fileIsFree = [&] { return MoveFileW(path.c_str(), moved.c_str()) && MoveFileW(moved.c_str(), path.c_str()); };
  TIDSLogsTable table(path);
  ASSERT_TRUE(fileIsFree());
  ASSERT_TRUE(table.Insert(33, L"X", 1, 1));
  EXPECT_EQ(L"X", table.Value(1, L"FileName"));
  EXPECT_EQ(1, table.RecordCount());
  EXPECT_TRUE(fileIsFree());

  // Asked to, Execute leaves it open for the next operation, which closes it again.
  ASSERT_TRUE(table.Execute(L"UPDATE IDSLogs SET PID = 2;", true));
  // The first rename fails, so the second is not tried and the file keeps its name for the next
  // lines.
  EXPECT_FALSE(fileIsFree());
  // The UPDATE dropped the cached row, so this read has to go to the database, and that lets it
  // close the file afterwards.
  EXPECT_EQ(2, table.IntegerValue(1, L"PID"));
  EXPECT_TRUE(fileIsFree());
}

TEST_F(LogsTable, UnusableFilesGiveFailureValues) {
  // A folder where the file should be, and no file at all.
  std::filesystem::create_directories(folder_);
  // SQLite takes an empty file name as a temporary database, so the failures for it must come from
  // the code above SQLite.
  const std::wstring paths[] = {folder_, L""};
  for (const auto& path : paths) {
    SCOPED_TRACE(testing::Message() << "path '" << testing::PrintToString(path) << "'");
    TIDSLogsTable table(path);
    EXPECT_FALSE(table.Insert(33, L"X", 1, 1));
    // This statement needs no table, so its failure shows that the database could not be opened,
    // not that a table is missing.
    EXPECT_FALSE(table.Execute(L"SELECT 1;"));
    EXPECT_FALSE(table.SetRecordsLimit(dw::kIdsLogsTableName, 3));
    EXPECT_EQ(0, table.RecordCount());
    EXPECT_EQ(0, table.Revision(dw::kIdsLogsTableName));
    EXPECT_EQ(L"", table.FirstRow(L"SELECT 1;"));
    EXPECT_EQ(L"", table.Value(0, L"ID"));
  }
  // An empty statement is refused before anything is opened.
  TIDSLogsTable table(Path(L"fine.db"));
  EXPECT_FALSE(table.Execute(L""));
  EXPECT_TRUE(table.Execute(L"SELECT 1;"));
  EXPECT_EQ(L"1|IDSLogs", table.FirstRow(L"SELECT Revision, TableName FROM DBIntegrity WHERE TableName = ?1;", {L"IDSLogs"}));
}

}  // namespace
