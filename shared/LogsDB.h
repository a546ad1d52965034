// Log tables in SQLite files: the "DBIntegrity" bookkeeping table, tables created and checked from
// column definitions, the trigger that stamps dates and trims old rows, a one-row read cache, and
// the interception log table "IDSLogs".
//
// Error contract: no operation throws or reports an error. A database failure (and running out of
// memory) makes an operation return false, 0 or an empty text.
//
// Each operation opens the database file, does its work and closes the file again, so that other
// processes (the update library, a second service instance, the sqlite3 tool) can use the file in
// between. One table object may be shared by any number of threads: every operation, including
// the row cache, runs under the object's lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "SqliteDatabase.h"

namespace dw {

// One column of a table definition, given in column order.
struct TColumnInfo {
  int32_t Cid;
  std::wstring_view Name;
  std::wstring_view Type;     // "INTEGER" or "TEXT"
  int32_t NotNull;            // non-zero: NOT NULL
  std::wstring_view Default;  // empty: no default
  int32_t PrimaryKey;         // 1: the table's primary key
};

// One column as the database describes it (the table-information pragma).
struct TTableColumn {
  int32_t Cid = 0;
  std::wstring Name;
  std::wstring Type;
  int32_t NotNull = 0;
  std::wstring Default;  // as the declaration wrote it (texts keep their quotes); empty for none
  int32_t PrimaryKey = 0;
};

// A table as the layer knows it: the revision of its definition, its name, and the columns the
// database reported when it was last read.
struct TRow {
  int32_t Revision = 0;
  std::wstring TableName;
  std::vector<TTableColumn> Columns;
};

inline constexpr wchar_t kIntegrityTableName[] = L"DBIntegrity";
inline constexpr wchar_t kIdsLogsTableName[] = L"IDSLogs";

class TLogsTable {
 public:
  // Points the object at the database file (creating folder and file when missing) and makes sure
  // the file has the integrity table.
  explicit TLogsTable(const std::wstring& databaseFile);
  virtual ~TLogsTable() = default;
  TLogsTable(const TLogsTable&) = delete;
  TLogsTable& operator=(const TLogsTable&) = delete;

  // Creates the table of the description from the definitions (with the date trigger when there
  // is a "Date" column) and records it in the integrity table. False for an empty name, no
  // definitions, a name, type or default that is not plain, or a NOT NULL column that has no
  // default and is not the primary key.
  virtual bool CreateTable(TRow& description, std::span<const TColumnInfo> columns);
  // Highest ID of the object's table: 0 when it is empty or on error.
  virtual int64_t RecordCount();
  virtual std::wstring TableName() const = 0;
  // Position of the column among the table's columns; -1 when it has no such column.
  virtual int ColumnIndex(std::wstring_view column) const = 0;
  // The column of row `id` as an integer; 0 for a missing row or a column that is not INTEGER.
  virtual int64_t IntegerValue(int64_t id, std::wstring_view column) = 0;

  // Switches to another file; ignored when the path is empty or the same. A missing file is
  // created empty, with its folder. Tables are not checked here.
  void SetDatabaseFile(const std::wstring& path);
  std::wstring DatabaseFile() const;

  // Runs every statement of the text. With keepOpen the database stays open for the next
  // operation (which closes it unless it asks the same). False for an empty text or any error.
  bool Execute(std::wstring_view statement, bool keepOpen = false);
  // Runs one statement with its parameters bound to the values; the way to pass outside values.
  bool ExecuteBound(std::wstring_view statement, std::initializer_list<SqlValue> values);
  // The first row of the query, its columns joined by "|"; empty when there is none or on error.
  std::wstring FirstRow(std::wstring_view query, std::initializer_list<SqlValue> values = {});

  // Sets how many of the newest rows the table keeps (0: all).
  bool SetRecordsLimit(std::wstring_view tableName, int64_t limit);
  // Revision recorded for the table in the integrity table; 0 when there is none or on error.
  int32_t Revision(std::wstring_view tableName);

  // Reads row `id` into the row cache; false when there is no such row.
  bool LoadRow(int64_t id);
  // Text of a column of row `id` (integers in decimal); empty for a missing row or column. The
  // cached row is answered without asking the database; a change made through this object that
  // may have replaced it (Execute, ExecuteBound, an insert reusing its ID) drops it first.
  std::wstring Value(int64_t id, std::wstring_view column);

 protected:
  // One operation: holds the object's lock and the open database until it ends. Operations nest
  // (an operation may call others), sharing the connection; the outermost one closes it.
  class Operation {
   public:
    explicit Operation(TLogsTable& table);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    // Whether the database is open for this operation.
    explicit operator bool() const { return table_.database_.IsOpen(); }
    SqliteDatabase& Database() const { return table_.database_; }

   private:
    TLogsTable& table_;
    std::unique_lock<std::recursive_mutex> lock_;
  };

  // Reads the table's columns; creates the table when it does not exist; then checks it against
  // the definitions, rebuilding or extending it as needed.
  bool EnsureTable(TRow& description, std::span<const TColumnInfo> columns);

  // The statement LoadRow runs, with one integer parameter (the ID). The cached row stays.
  void SetRowQuery(std::wstring query);
  // The number of columns a row must have to be cached; drops the cached row.
  void SetRowColumns(size_t count);
  // Forgets the cached row (after a change that may have replaced it), or only row `id`.
  void ForgetRow();
  void ForgetRow(int64_t id);

 private:
  // Steps of EnsureTable; they run inside its operation.
  bool ReadColumns(TRow& description);
  bool CheckTable(TRow& description, std::span<const TColumnInfo> columns);
  bool RecreateTable(TRow& description, std::span<const TColumnInfo> columns);
  bool AddColumn(const TRow& description, const TColumnInfo& column);
  // ExecuteBound on the open database, for statements that cannot touch the cached row.
  bool RunBound(std::wstring_view statement, std::initializer_list<SqlValue> values);

  TRow integrity_;
  SqliteDatabase database_;
  std::wstring fileName_;
  std::optional<int64_t> cachedId_;
  std::vector<std::wstring> cache_;
  std::wstring rowQuery_;

  // Recursive because operations are built from other operations.
  mutable std::recursive_mutex lock_;
  int depth_ = 0;          // operations in progress on this thread (under the lock)
  bool keepOpen_ = false;  // the outermost operation leaves the database open once
};

// Column definitions of "IDSLogs", revision 1.
extern const TColumnInfo kIdsLogsColumns[6];

// The interception decisions of the service (event, program, process, behaviour), newest last.
class TIDSLogsTable : public TLogsTable {
 public:
  // Opens the file, makes sure "IDSLogs" is there and current, and caches its first row.
  explicit TIDSLogsTable(const std::wstring& databaseFile);

  std::wstring TableName() const override;
  int ColumnIndex(std::wstring_view column) const override;
  int64_t IntegerValue(int64_t id, std::wstring_view column) override;

  // Adds a row; ID and Date are filled by the database.
  bool Insert(int64_t event, std::wstring_view fileName, int64_t processId, int64_t infection);

 private:
  TRow ids_;
};

}  // namespace dw
