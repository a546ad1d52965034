// The update history tables; see UpdateLogsTable.h.
#include "UpdateLogsTable.h"

#include <iterator>

namespace dw::update {
namespace {

// Records update passes in five SQLite tables. A pass is one row of ULogs, and the rows of the
// other four tables point to it through SessionID. The constructor prepares the tables in one
// transaction. InsertSession then gives the ID that the other inserts take, and FinishSession
// writes the outcome into the same row. Deleting a pass, by hand or through the record limit,
// removes its dependent rows by trigger, so the methods here delete only from ULogs for that.
constexpr TColumnInfo kLogsColumns[] = {
    {0, L"ID", L"INTEGER", 0, L"", 1},         {1, L"AutoUpdate", L"INTEGER", 0, L"", 0},
    {2, L"Started", L"INTEGER", 0, L"", 0},    {3, L"Finished", L"INTEGER", 0, L"", 0},
    {4, L"FilesCount", L"INTEGER", 0, L"", 0}, {5, L"TotalSize", L"INTEGER", 0, L"", 0},
    {6, L"Result", L"INTEGER", 0, L"", 0},
};
constexpr TColumnInfo kRequestsColumns[] = {
    {0, L"ID", L"INTEGER", 0, L"", 1},   {1, L"Date", L"INTEGER", 0, L"", 0},
    {2, L"SessionID", L"INTEGER", 0, L"", 0}, {3, L"URL", L"TEXT", 0, L"", 0},
    {4, L"ResponseCode", L"INTEGER", 0, L"", 0}, {5, L"ResponseText", L"TEXT", 0, L"", 0},
};
constexpr TColumnInfo kModulesColumns[] = {
    {0, L"ID", L"INTEGER", 0, L"", 1}, {1, L"SessionID", L"INTEGER", 0, L"", 0}, {2, L"Name", L"TEXT", 0, L"", 0},
    {3, L"Version", L"TEXT", 0, L"", 0}, {4, L"MD5", L"TEXT", 0, L"", 0},
};
// The description column is "Desc" here but "Description" in USessionDetails, so the two insert
// statements are not interchangeable.
constexpr TColumnInfo kUpdatesColumns[] = {
    {0, L"ID", L"INTEGER", 0, L"", 1}, {1, L"SessionID", L"INTEGER", 0, L"", 0}, {2, L"URL", L"TEXT", 0, L"", 0},
    {3, L"Path", L"TEXT", 0, L"", 0},  {4, L"Name", L"TEXT", 0, L"", 0},         {5, L"Size", L"INTEGER", 0, L"", 0},
    {6, L"MD5", L"TEXT", 0, L"", 0},   {7, L"Desc", L"TEXT", 0, L"", 0},
};
// Downloaded and Copyed hold 0 or 1, see Flag. The spelling "Copyed" is the column's name in the
// database and recurs in the SQL below; changing it in one place breaks those statements.
constexpr TColumnInfo kDetailsColumns[] = {
    {0, L"ID", L"INTEGER", 0, L"", 1},          {1, L"SessionID", L"INTEGER", 0, L"", 0},
    {2, L"Path", L"TEXT", 0, L"", 0},           {3, L"Size", L"INTEGER", 0, L"", 0},
    {4, L"MD5", L"TEXT", 0, L"", 0},            {5, L"Description", L"TEXT", 0, L"", 0},
    {6, L"Downloaded", L"INTEGER", 0, L"", 0},  {7, L"Copyed", L"INTEGER", 0, L"", 0},
};

// Deleting a pass takes its dependent rows with it; a new pass trims the table to the newest
// RecordsLimit passes, and through the first trigger their rows.
constexpr wchar_t kLogsTriggers[] =
    L"CREATE TRIGGER ULogs_BeforeDelete BEFORE DELETE ON ULogs\r\n"
    L"BEGIN\r\n"
    L"\tDELETE FROM URequests WHERE SessionID = Old.ID;\r\n"
    L"\tDELETE FROM USessionDetails WHERE SessionID = Old.ID;\r\n"
    L"\tDELETE FROM USessionModules WHERE SessionID = Old.ID;\r\n"
    L"\tDELETE FROM USessionUpdates WHERE SessionID = Old.ID;\r\n"
    L"END;\r\n"
    L"CREATE TRIGGER ULogs_AfterInsert AFTER INSERT ON ULogs\r\n"
    L"BEGIN\r\n"
    L"\tDELETE FROM ULogs WHERE ID <= CASE WHEN (SELECT RecordsLimit FROM DBIntegrity WHERE TableName = 'ULogs') = 0 "
    L"THEN 0\r\n"
    L"\t\tELSE New.ID - (SELECT RecordsLimit FROM DBIntegrity WHERE TableName='ULogs') END;\r\n"
    L"END;";
// Both the delete trigger and PruneOfferedFilesBefore pick rows by SessionID, which this index
// spares a scan of the whole table.
constexpr wchar_t kUpdatesIndex[] =
    L"CREATE INDEX IF NOT EXISTS USessionUpdates_SessionID ON USessionUpdates(SessionID);";

// The whole text has to be a number: "12" gives 12, while "12a" and empty text give 0. Callers
// therefore cannot tell a stored 0 from a missing value.
int64_t ParseInteger(const std::wstring& text) {
  if (text.empty()) return 0;
  wchar_t* end = nullptr;
  const long long value = wcstoll(text.c_str(), &end, 10);
  return (end && *end == 0) ? value : 0;
}

int64_t Flag(bool value) { return value ? 1 : 0; }

}  // namespace

// Exceptions from the body are swallowed, so a database that cannot be used does not stop the
// object from being built; the methods then report failure through their results.
TUpdateLogsTable::TUpdateLogsTable(const std::wstring& databaseFile)
    : TLogsTable(databaseFile),
      logs_{1, L"ULogs", {}},
      requests_{1, L"URequests", {}},
      modules_{1, L"USessionModules", {}},
      updates_{2, L"USessionUpdates", {}},
      details_{1, L"USessionDetails", {}} {
  try {
    Operation operation(*this);
    // One transaction around all five tables makes their creation, triggers and index take effect
    // together at COMMIT.
    if (!operation || !Execute(L"BEGIN;")) return;
    if (EnsureTable(logs_, kLogsColumns)) {
      // The query returns columns in table order, so the number set below and the positions from
      // ColumnIndex rest on ULogs having the layout of kLogsColumns.
      SetRowQuery(L"SELECT * FROM ULogs WHERE ID = ?1;");
      SetRowColumns(std::size(kLogsColumns));
    }
    EnsureTable(requests_, kRequestsColumns);
    EnsureTable(modules_, kModulesColumns);
    EnsureTable(updates_, kUpdatesColumns);
    EnsureTable(details_, kDetailsColumns);
    Execute(L"COMMIT;");
  } catch (...) {
  }
}

// Adds to the base class's table what belongs to it: ULogs gets its two triggers, USessionUpdates
// its index, and the other three nothing more. An exception counts as failure.
bool TUpdateLogsTable::CreateTable(TRow& description, std::span<const TColumnInfo> columns) try {
  Operation operation(*this);
  // The table has to exist before a trigger or index can be put on it. The tables named inside the
  // trigger bodies may come later, as SQLite looks them up when the trigger fires.
  if (!TLogsTable::CreateTable(description, columns)) return false;
  // A trigger or index left from an earlier creation makes these fail, and is what they make.
  if (description.TableName == L"ULogs") Execute(kLogsTriggers);
  if (description.TableName == L"USessionUpdates") Execute(kUpdatesIndex);
  return true;
} catch (...) {
  return false;
}

std::wstring TUpdateLogsTable::TableName() const { return kUpdateLogsTableName; }

// The comparison is exact, case included: "Started" gives 2, "started" gives -1. Position 0 is the
// ID, which SetSessionValue relies on.
int TUpdateLogsTable::ColumnIndex(std::wstring_view column) const {
  for (int i = 0; i < static_cast<int>(std::size(kLogsColumns)); ++i) {
    if (kLogsColumns[i].Name == column) return i;
  }
  return -1;
}

// Gives 0 for an unknown column, for text that is no number and on an exception, as well as for a
// stored 0.
int64_t TUpdateLogsTable::IntegerValue(int64_t sessionId, std::wstring_view column) try {
  // Every column of "ULogs" is an INTEGER column.
  if (ColumnIndex(column) < 0) return 0;
  return ParseInteger(Value(sessionId, column));
} catch (...) {
  return 0;
}

// Returns the new pass's ID, or 0 on failure. The insert also fires the trimming trigger: with
// RecordsLimit 100 and a new ID of 150, rows up to ID 50 go and 51 to 150 stay. A limit of 0
// deletes only IDs up to 0, which keeps ordinary rows, and a missing limit makes the comparison
// NULL, which deletes nothing.
int64_t TUpdateLogsTable::InsertSession(bool autoUpdate, int64_t started, int64_t finished, int64_t filesCount,
                                        int64_t totalSize, int64_t result) try {
  Operation operation(*this);
  if (!operation) return 0;
  SqliteStatement statement(operation.Database(),
                            L"INSERT INTO ULogs(AutoUpdate, Started, Finished, FilesCount, TotalSize, Result) "
                            L"VALUES(?1, ?2, ?3, ?4, ?5, ?6);");
  if (!statement.BindAll({Flag(autoUpdate), started, finished, filesCount, totalSize, result}) || !statement.Run()) {
    return 0;
  }
  // Read within the same Operation as the insert, because SQLite keeps this value per connection.
  // The trigger only deletes, so it does not change it.
  const int64_t id = operation.Database().LastInsertRowId();
  // The trigger may have trimmed the cached row away, and the new row may reuse its ID.
  ForgetRow();
  return id;
} catch (...) {
  return 0;
}

// Session 0 means no pass: SessionID is left out, and the delete trigger, which matches on
// SessionID, does not take such a row. As InsertSession returns 0 on failure, requests can still
// be recorded then.
bool TUpdateLogsTable::InsertRequest(int64_t sessionId, std::wstring_view url, int64_t responseCode,
                                     std::wstring_view responseText) {
  if (sessionId == 0) {
    return ExecuteBound(L"INSERT INTO URequests(URL, ResponseCode, ResponseText) VALUES(?1, ?2, ?3);",
                        {url, responseCode, responseText});
  }
  return ExecuteBound(L"INSERT INTO URequests(SessionID, URL, ResponseCode, ResponseText) VALUES(?1, ?2, ?3, ?4);",
                      {sessionId, url, responseCode, responseText});
}

// The session ID is stored without a check that the pass exists, so it should come from a
// successful InsertSession.
bool TUpdateLogsTable::InsertModule(int64_t sessionId, std::wstring_view name, std::wstring_view version,
                                    std::wstring_view md5) {
  return ExecuteBound(L"INSERT INTO USessionModules(SessionID, Name, Version, MD5) VALUES(?1, ?2, ?3, ?4);",
                      {sessionId, name, version, md5});
}

// The texts are bound as parameters, so quotes in a name or description stay data and cannot end
// the SQL text.
bool TUpdateLogsTable::InsertOfferedFile(int64_t sessionId, std::wstring_view url, std::wstring_view path,
                                         std::wstring_view name, int64_t size, std::wstring_view md5,
                                         std::wstring_view description) {
  return ExecuteBound(L"INSERT INTO USessionUpdates(SessionID, URL, Path, Name, Size, MD5, Desc) "
                      L"VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7);",
                      {sessionId, url, path, name, size, md5, description});
}

// Unlike the other dependent inserts this returns the row's ID, which SetDetailFlag and DetailsRow
// need later; 0 means failure.
int64_t TUpdateLogsTable::InsertFetchedFile(int64_t sessionId, std::wstring_view path, int64_t size,
                                            std::wstring_view md5, std::wstring_view description, bool downloaded,
                                            bool copyed) try {
  Operation operation(*this);
  if (!operation) return 0;
  SqliteStatement statement(operation.Database(),
                            L"INSERT INTO USessionDetails(SessionID, Path, Size, MD5, Description, Downloaded, Copyed) "
                            L"VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7);");
  if (!statement.BindAll({sessionId, path, size, md5, description, Flag(downloaded), Flag(copyed)}) ||
      !statement.Run()) {
    return 0;
  }
  return operation.Database().LastInsertRowId();
} catch (...) {
  return 0;
}

// Overwrites the values given to InsertSession and leaves AutoUpdate and Started alone. An ID
// without a row changes nothing, which SQLite does not treat as an error.
bool TUpdateLogsTable::FinishSession(int64_t sessionId, int64_t finished, int64_t result, int64_t filesCount,
                                     int64_t totalSize) {
  return ExecuteBound(L"UPDATE ULogs SET Finished = ?1, Result = ?2, FilesCount = ?3, TotalSize = ?4 WHERE ID = ?5;",
                      {finished, result, filesCount, totalSize, sessionId});
}

// A column name cannot be a bound parameter, hence two whole statements. Requiring both IDs keeps
// a details ID from changing a row of another pass.
bool TUpdateLogsTable::SetDetailFlag(int64_t sessionId, int64_t detailsId, DetailFlag flag, bool value) {
  const wchar_t* statement = flag == DetailFlag::Downloaded
                                 ? L"UPDATE USessionDetails SET Downloaded = ?1 WHERE SessionID = ?2 AND ID = ?3;"
                                 : L"UPDATE USessionDetails SET Copyed = ?1 WHERE SessionID = ?2 AND ID = ?3;";
  return ExecuteBound(statement, {Flag(value), sessionId, detailsId});
}

// substr with a negative start takes the last characters: for "a.dll" and the path "bin\a.dll",
// the last 5 characters match. Case counts, and all matching rows of the pass are changed.
bool TUpdateLogsTable::SetCopyedByFileName(int64_t sessionId, std::wstring_view fileName, bool value) {
  // Compared by the path's end, not LIKE, so that "%" or "_" in a file name are plain characters.
  return ExecuteBound(L"UPDATE USessionDetails SET Copyed = ?1 WHERE SessionID = ?2 AND length(Path) >= length(?3) "
                      L"AND substr(Path, -length(?3)) = ?3;",
                      {Flag(value), sessionId, fileName});
}

// The given pass keeps its rows: 12 removes those of passes up to 11. The passes themselves stay
// in ULogs.
bool TUpdateLogsTable::PruneOfferedFilesBefore(int64_t sessionId) {
  return ExecuteBound(L"DELETE FROM USessionUpdates WHERE SessionID < ?1;", {sessionId});
}

// Same bound as PruneOfferedFilesBefore, applied to the module rows.
bool TUpdateLogsTable::PruneModulesBefore(int64_t sessionId) {
  return ExecuteBound(L"DELETE FROM USessionModules WHERE SessionID < ?1;", {sessionId});
}

bool TUpdateLogsTable::SetSessionValue(int64_t sessionId, std::wstring_view column, int64_t value) {
  // The column is one of the table's own names, never text from elsewhere; the value is bound.
  const int index = ColumnIndex(column);
  // Refuses unknown names (-1) and also ID (0), since a changed ID would cut the pass off from its
  // dependent rows.
  if (index <= 0) return false;
  return ExecuteBound(L"UPDATE ULogs SET " + std::wstring(kLogsColumns[index].Name) + L" = ?1 WHERE ID = ?2;",
                      {value, sessionId});
}

bool TUpdateLogsTable::RemoveSession(int64_t sessionId) {
  return ExecuteBound(L"DELETE FROM ULogs WHERE ID = ?1;", {sessionId});
}

// The delete trigger runs for each pass, so dependent rows go too; requests recorded without a
// pass remain.
bool TUpdateLogsTable::Clear() { return Execute(L"DELETE FROM ULogs;"); }

// The order of the columns in this SELECT sets the order of the values, which differs from the
// table's own.
std::wstring TUpdateLogsTable::DetailsRow(int64_t detailsId) {
  return FirstRow(L"SELECT Downloaded, Copyed, Path, Size FROM USessionDetails WHERE ID = ?1;", {detailsId});
}

// "SELECT *" follows the table's layout, so a column added to USessionModules would also show up
// here.
std::wstring TUpdateLogsTable::ModulesRow(int64_t modulesId) {
  return FirstRow(L"SELECT * FROM USessionModules WHERE ID = ?1;", {modulesId});
}

// Of rows 4, 5 and 9 in a pass, last gives 9 and otherwise 4. Without rows MAX and MIN yield NULL
// rather than no row, and empty text reads as 0.
int64_t TUpdateLogsTable::DetailsId(int64_t sessionId, bool last) {
  return ParseInteger(FirstRow(last ? L"SELECT MAX(ID) FROM USessionDetails WHERE SessionID = ?1;"
                                    : L"SELECT MIN(ID) FROM USessionDetails WHERE SessionID = ?1;",
                               {sessionId}));
}

// Works as DetailsId does, on the module rows; the result is meant for ModulesRow.
int64_t TUpdateLogsTable::ModulesId(int64_t sessionId, bool last) {
  return ParseInteger(FirstRow(last ? L"SELECT MAX(ID) FROM USessionModules WHERE SessionID = ?1;"
                                    : L"SELECT MIN(ID) FROM USessionModules WHERE SessionID = ?1;",
                               {sessionId}));
}

}  // namespace dw::update
