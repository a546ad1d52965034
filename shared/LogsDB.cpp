// Log tables over SQLite: integrity bookkeeping, table checks, trimming trigger, row cache; see LogsDB.h.
#include "LogsDB.h"

#include <windows.h>

#include <cerrno>
#include <cwchar>
#include <cwctype>
#include <iterator>

namespace dw {
namespace {

constexpr TColumnInfo kIntegrityColumns[] = {
    {0, L"ID", L"INTEGER", 0, L"", 1},
    {1, L"TableName", L"TEXT", 0, L"", 0},
    {2, L"Revision", L"INTEGER", 1, L"1", 0},
    {3, L"RecordsLimit", L"INTEGER", 1, L"0", 0},
};
constexpr int32_t kIntegrityRevision = 1;
constexpr int32_t kIdsLogsRevision = 1;

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Table names, column names and types are spliced into statement texts (SQLite cannot bind
// them), so only plain identifiers are accepted: nothing in them can end a name or a statement.
bool IsPlainName(std::wstring_view name) {
  if (name.empty() || !(IsAsciiLetter(name[0]) || name[0] == L'_')) return false;
  for (const wchar_t c : name) {
    if (!(IsAsciiLetter(c) || IsAsciiDigit(c) || c == L'_')) return false;
  }
  return true;
}

bool IsIntegerLiteral(std::wstring_view text) {
  if (!text.empty() && (text[0] == L'-' || text[0] == L'+')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (const wchar_t c : text) {
    if (!IsAsciiDigit(c)) return false;
  }
  return true;
}

bool IsIntegerType(std::wstring_view type) {
  constexpr std::wstring_view kInteger = L"INTEGER";
  if (type.size() != kInteger.size()) return false;
  for (size_t i = 0; i < type.size(); ++i) {
    if (towupper(type[i]) != kInteger[i]) return false;
  }
  return true;
}

bool IsPrimaryKey(const TColumnInfo& column) { return column.PrimaryKey == 1; }

// The default as the declaration writes it (and as the table-information pragma reports it
// back): integers as they are, other types as a quoted literal. Empty for no default; nothing
// when the default cannot be written safely.
std::optional<std::wstring> DefaultLiteral(const TColumnInfo& column) {
  if (column.Default.empty()) return std::wstring();
  if (IsIntegerType(column.Type)) {
    if (!IsIntegerLiteral(column.Default)) return std::nullopt;
    return std::wstring(column.Default);
  }
  std::wstring quoted = L"'";
  for (const wchar_t c : column.Default) {
    quoted += c;
    if (c == L'\'') quoted += L'\'';
  }
  quoted += L'\'';
  return quoted;
}

// "Name TYPE[ PRIMARY KEY][ NOT NULL][ DEFAULT value]"; nothing when the definition is unsafe or
// cannot be created (NOT NULL without a default, unless it is the primary key).
std::optional<std::wstring> ColumnClause(const TColumnInfo& column) {
  if (!IsPlainName(column.Name) || !IsPlainName(column.Type)) return std::nullopt;
  const auto defaultValue = DefaultLiteral(column);
  if (!defaultValue) return std::nullopt;
  if (column.NotNull != 0 && defaultValue->empty() && !IsPrimaryKey(column)) return std::nullopt;
  std::wstring clause(column.Name);
  clause += L' ';
  clause += column.Type;
  if (IsPrimaryKey(column)) clause += L" PRIMARY KEY";
  if (column.NotNull != 0) clause += L" NOT NULL";
  if (!defaultValue->empty()) clause += L" DEFAULT " + *defaultValue;
  return clause;
}

std::optional<std::wstring> CreateTableStatement(std::wstring_view table, std::span<const TColumnInfo> columns) {
  if (!IsPlainName(table) || columns.empty()) return std::nullopt;
  std::wstring statement = L"CREATE TABLE IF NOT EXISTS ";
  statement += table;
  statement += L'(';
  for (size_t i = 0; i < columns.size(); ++i) {
    const auto clause = ColumnClause(columns[i]);
    if (!clause) return std::nullopt;
    if (i > 0) statement += L',';
    statement += L"\r\n\t";
    statement += *clause;
  }
  statement += L");";
  return statement;
}

// Stamps the local time on rows inserted without a date, then trims the table to the newest
// RecordsLimit IDs (0 keeps everything). Other programs read this text back from the file, so
// every character (CR LF line ends, tabs, the spacing around "=") is kept exactly.
std::wstring TrimTriggerStatement(std::wstring_view table) {
  const std::wstring t(table);
  std::wstring s;
  s += L"CREATE TRIGGER " + t + L"_AfterInsert AFTER INSERT ON " + t + L"\r\n";
  s += L"BEGIN\r\n";
  s += L"\tUPDATE " + t +
       L" SET Date = CASE WHEN New.Date IS NOT NULL THEN New.Date ELSE StrFTime('%s', 'now', 'localtime') END\r\n";
  s += L"\t\tWHERE ROWID = New.ROWID;\r\n";
  s += L"\r\n";
  s += L"\tDELETE FROM " + t +
       L" WHERE ID <= CASE WHEN (SELECT RecordsLimit FROM DBIntegrity WHERE TableName = '" + t + L"') = 0 THEN 0\r\n";
  s += L"\t\tELSE New.ID - (SELECT RecordsLimit FROM DBIntegrity WHERE TableName='" + t + L"') END;\r\n";
  s += L"END;";
  return s;
}

bool HasDateColumn(std::span<const TColumnInfo> columns) {
  for (const auto& column : columns) {
    if (column.Name == L"Date") return true;
  }
  return false;
}

bool SameColumn(const TTableColumn& existing, const TColumnInfo& defined) {
  const auto defaultValue = DefaultLiteral(defined);
  return defaultValue && existing.Cid == defined.Cid && existing.Name == defined.Name &&
         existing.Type == defined.Type && (existing.NotNull != 0) == (defined.NotNull != 0) &&
         existing.Default == *defaultValue && (existing.PrimaryKey != 0) == IsPrimaryKey(defined);
}

// The whole text as a decimal integer; nothing for anything else (empty, NULL, words, overflow).
std::optional<int64_t> ParseInteger(const std::wstring& text) {
  if (text.empty()) return std::nullopt;
  wchar_t* end = nullptr;
  errno = 0;
  const long long value = std::wcstoll(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

// Creates the folder and every missing folder above it; true when the folder exists afterwards.
bool CreateFolders(const std::wstring& folder) {
  if (folder.empty()) return true;
  // Upper levels first; those that exist or cannot be made (a drive, a server name) just fail.
  for (size_t pos = folder.find_first_of(L"\\/", 1); pos != std::wstring::npos;
       pos = folder.find_first_of(L"\\/", pos + 1)) {
    const wchar_t before = folder[pos - 1];
    if (before == L':' || before == L'\\' || before == L'/') continue;
    CreateDirectoryW(folder.substr(0, pos).c_str(), nullptr);
  }
  CreateDirectoryW(folder.c_str(), nullptr);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileMissing(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

const TColumnInfo kIdsLogsColumns[6] = {
    {0, L"ID", L"INTEGER", 0, L"", 1},
    {1, L"Date", L"INTEGER", 0, L"", 0},
    {2, L"Event", L"INTEGER", 0, L"", 0},
    {3, L"FileName", L"TEXT", 0, L"", 0},
    {4, L"PID", L"INTEGER", 0, L"", 0},
    {5, L"Infection", L"INTEGER", 0, L"", 0},
};

// ---- Operation ----

TLogsTable::Operation::Operation(TLogsTable& table) : table_(table), lock_(table.lock_) {
  if (!table_.database_.IsOpen() && !table_.fileName_.empty()) table_.database_.Open(table_.fileName_);
  ++table_.depth_;
}

TLogsTable::Operation::~Operation() {
  if (--table_.depth_ > 0) return;
  if (!table_.keepOpen_) table_.database_.Close();
  table_.keepOpen_ = false;
}

// ---- TLogsTable ----

TLogsTable::TLogsTable(const std::wstring& databaseFile) : integrity_{kIntegrityRevision, kIntegrityTableName, {}} {
  try {
    SetDatabaseFile(databaseFile);
    Operation operation(*this);
    if (operation) EnsureTable(integrity_, kIntegrityColumns);
  } catch (...) {
    // An object without a usable file answers every operation with its failure value.
  }
}

void TLogsTable::SetDatabaseFile(const std::wstring& path) try {
  std::lock_guard guard(lock_);
  if (path.empty() || path == fileName_) return;
  if (depth_ == 0) {
    database_.Close();
    keepOpen_ = false;
  }
  fileName_ = path;
  ForgetRow();
  if (!FileMissing(path)) return;
  const size_t cut = path.find_last_of(L"\\/");
  if (cut != std::wstring::npos && cut > 0) CreateFolders(path.substr(0, cut));
  // An empty file is a valid empty database; SQLite writes its header with the first table.
  ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
} catch (...) {
}

std::wstring TLogsTable::DatabaseFile() const try {
  std::lock_guard guard(lock_);
  return fileName_;
} catch (...) {
  return {};
}

bool TLogsTable::Execute(std::wstring_view statement, bool keepOpen) try {
  if (statement.empty()) return false;
  Operation operation(*this);
  if (!operation) return false;
  if (keepOpen) keepOpen_ = true;
  const int64_t changesBefore = operation.Database().TotalChanges();
  const bool done = operation.Database().Exec(statement);
  // The statement may have deleted or replaced the cached row.
  if (operation.Database().TotalChanges() != changesBefore) ForgetRow();
  return done;
} catch (...) {
  return false;
}

bool TLogsTable::ExecuteBound(std::wstring_view statement, std::initializer_list<SqlValue> values) try {
  Operation operation(*this);
  if (!operation) return false;
  const int64_t changesBefore = operation.Database().TotalChanges();
  const bool done = RunBound(statement, values);
  if (operation.Database().TotalChanges() != changesBefore) ForgetRow();
  return done;
} catch (...) {
  return false;
}

bool TLogsTable::RunBound(std::wstring_view statement, std::initializer_list<SqlValue> values) {
  SqliteStatement query(database_, statement);
  return query.Valid() && query.BindAll(values) && query.Run();
}

std::wstring TLogsTable::FirstRow(std::wstring_view query, std::initializer_list<SqlValue> values) try {
  Operation operation(*this);
  if (!operation) return {};
  SqliteStatement statement(operation.Database(), query);
  if (!statement.BindAll(values) || statement.Step() != SqliteStatement::StepResult::Row) return {};
  std::wstring row;
  for (int column = 0; column < statement.ColumnCount(); ++column) {
    if (column > 0) row += L'|';
    row += statement.ColumnText(column);
  }
  return row;
} catch (...) {
  return {};
}

int64_t TLogsTable::RecordCount() try {
  const std::wstring table = TableName();
  if (!IsPlainName(table)) return 0;
  return ParseInteger(FirstRow(L"SELECT MAX(ID) FROM " + table + L";")).value_or(0);
} catch (...) {
  return 0;
}

bool TLogsTable::SetRecordsLimit(std::wstring_view tableName, int64_t limit) try {
  Operation operation(*this);
  return operation && RunBound(L"UPDATE DBIntegrity SET RecordsLimit = ?1 WHERE TableName = ?2;", {limit, tableName});
} catch (...) {
  return false;
}

int32_t TLogsTable::Revision(std::wstring_view tableName) try {
  const auto revision = ParseInteger(FirstRow(L"SELECT Revision FROM DBIntegrity WHERE TableName = ?1;", {tableName}));
  if (!revision || *revision < INT32_MIN || *revision > INT32_MAX) return 0;
  return static_cast<int32_t>(*revision);
} catch (...) {
  return 0;
}

bool TLogsTable::LoadRow(int64_t id) try {
  Operation operation(*this);
  if (!operation || rowQuery_.empty()) return false;
  SqliteStatement statement(operation.Database(), rowQuery_);
  if (!statement.Bind(1, id) || statement.Step() != SqliteStatement::StepResult::Row) return false;
  if (statement.ColumnCount() < 0 || static_cast<size_t>(statement.ColumnCount()) != cache_.size()) return false;
  // Filled aside and swapped in, so that a failure half-way never leaves a mix of two rows.
  std::vector<std::wstring> row(cache_.size());
  for (size_t column = 0; column < row.size(); ++column) row[column] = statement.ColumnText(static_cast<int>(column));
  cache_.swap(row);
  cachedId_ = id;
  return true;
} catch (...) {
  return false;
}

std::wstring TLogsTable::Value(int64_t id, std::wstring_view column) try {
  // Only the lock here: a cached row is answered without opening the database.
  std::lock_guard guard(lock_);
  if (cachedId_ != id && !LoadRow(id)) return {};
  const int index = ColumnIndex(column);
  if (index < 0 || static_cast<size_t>(index) >= cache_.size()) return {};
  return cache_[static_cast<size_t>(index)];
} catch (...) {
  return {};
}

bool TLogsTable::CreateTable(TRow& description, std::span<const TColumnInfo> columns) try {
  // Everything is checked before anything runs: a bad definition creates nothing.
  const auto statement = CreateTableStatement(description.TableName, columns);
  if (!statement) return false;
  Operation operation(*this);
  if (!operation || !Execute(*statement)) return false;
  // A trigger left from an earlier creation (the table existed already) makes this fail; the
  // table then still has its trigger, so the result does not matter.
  if (HasDateColumn(columns)) Execute(TrimTriggerStatement(description.TableName));
  // A row left behind for the same table is harmless: the revision is read from the first one.
  RunBound(L"INSERT INTO DBIntegrity(TableName, Revision) VALUES(?1, ?2);",
           {std::wstring_view(description.TableName), int64_t{description.Revision}});
  return true;
} catch (...) {
  return false;
}

bool TLogsTable::EnsureTable(TRow& description, std::span<const TColumnInfo> columns) try {
  Operation operation(*this);
  if (!operation || !ReadColumns(description)) return false;
  if (description.Columns.empty()) {
    CreateTable(description, columns);
    if (!ReadColumns(description)) return false;
  }
  return CheckTable(description, columns);
} catch (...) {
  return false;
}

bool TLogsTable::ReadColumns(TRow& description) {
  description.Columns.clear();
  // The table-valued form of the pragma takes the name as a bound value: no quoting needed.
  SqliteStatement statement(database_,
                            L"SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1, 'main');");
  if (!statement.Bind(1, std::wstring_view(description.TableName))) return false;
  SqliteStatement::StepResult step;
  while ((step = statement.Step()) == SqliteStatement::StepResult::Row) {
    TTableColumn column;
    column.Cid = static_cast<int32_t>(statement.ColumnInt64(0));
    column.Name = statement.ColumnText(1);
    column.Type = statement.ColumnText(2);
    column.NotNull = static_cast<int32_t>(statement.ColumnInt64(3));
    column.Default = statement.ColumnText(4);
    column.PrimaryKey = static_cast<int32_t>(statement.ColumnInt64(5));
    description.Columns.push_back(std::move(column));
  }
  return step == SqliteStatement::StepResult::Done;
}

bool TLogsTable::CheckTable(TRow& description, std::span<const TColumnInfo> columns) {
  if (columns.empty()) return false;
  const size_t existing = description.Columns.size();
  if (columns.size() < existing || Revision(description.TableName) != description.Revision) {
    return RecreateTable(description, columns);
  }
  for (size_t i = 0; i < existing; ++i) {
    if (!SameColumn(description.Columns[i], columns[i])) return RecreateTable(description, columns);
  }
  if (columns.size() == existing) return true;
  // A newer definition with more columns: extend the table in place and keep its rows.
  bool added = true;
  for (size_t i = existing; i < columns.size(); ++i) added = AddColumn(description, columns[i]) && added;
  ReadColumns(description);
  return added;
}

bool TLogsTable::RecreateTable(TRow& description, std::span<const TColumnInfo> columns) {
  const std::wstring& table = description.TableName;
  if (!IsPlainName(table)) return false;
  // Deleting the rows first lets delete triggers clean up rows that depend on them.
  if (!Execute(L"DELETE FROM " + table + L";")) return false;
  if (!Execute(L"DROP TABLE " + table + L";")) return false;
  // The integrity table's own rows went with it.
  if (table != kIntegrityTableName && !RunBound(L"DELETE FROM DBIntegrity WHERE TableName = ?1;", {std::wstring_view(table)})) {
    return false;
  }
  ForgetRow();
  if (!CreateTable(description, columns)) return false;
  return ReadColumns(description);
}

bool TLogsTable::AddColumn(const TRow& description, const TColumnInfo& column) {
  const auto clause = ColumnClause(column);
  if (!IsPlainName(description.TableName) || !clause) return false;
  return Execute(L"ALTER TABLE " + description.TableName + L" ADD COLUMN " + *clause + L";");
}

void TLogsTable::SetRowQuery(std::wstring query) {
  std::lock_guard guard(lock_);
  rowQuery_ = std::move(query);
}

void TLogsTable::SetRowColumns(size_t count) {
  std::lock_guard guard(lock_);
  cache_.assign(count, std::wstring());
  cachedId_.reset();
}

void TLogsTable::ForgetRow() {
  std::lock_guard guard(lock_);
  cachedId_.reset();
}

void TLogsTable::ForgetRow(int64_t id) {
  std::lock_guard guard(lock_);
  if (cachedId_ == id) cachedId_.reset();
}

// ---- TIDSLogsTable ----

TIDSLogsTable::TIDSLogsTable(const std::wstring& databaseFile)
    : TLogsTable(databaseFile), ids_{kIdsLogsRevision, kIdsLogsTableName, {}} {
  try {
    Operation operation(*this);
    if (operation && EnsureTable(ids_, kIdsLogsColumns)) {
      // The first row is cached once, under ID 0, so that a monitor's first read needs no query.
      SetRowQuery(L"SELECT * FROM IDSLogs WHERE ID > ?1;");
      SetRowColumns(std::size(kIdsLogsColumns));
      LoadRow(0);
    }
    SetRowQuery(L"SELECT * FROM IDSLogs WHERE ID = ?1;");
  } catch (...) {
  }
}

std::wstring TIDSLogsTable::TableName() const { return kIdsLogsTableName; }

int TIDSLogsTable::ColumnIndex(std::wstring_view column) const {
  for (int i = 0; i < static_cast<int>(std::size(kIdsLogsColumns)); ++i) {
    if (kIdsLogsColumns[i].Name == column) return i;
  }
  return -1;
}

int64_t TIDSLogsTable::IntegerValue(int64_t id, std::wstring_view column) try {
  const int index = ColumnIndex(column);
  if (index < 0 || !IsIntegerType(kIdsLogsColumns[index].Type)) return 0;
  return ParseInteger(Value(id, column)).value_or(0);
} catch (...) {
  return 0;
}

bool TIDSLogsTable::Insert(int64_t event, std::wstring_view fileName, int64_t processId, int64_t infection) try {
  Operation operation(*this);
  if (!operation) return false;
  SqliteStatement statement(operation.Database(),
                            L"INSERT INTO IDSLogs(Event, FileName, PID, Infection) VALUES(?1, ?2, ?3, ?4);");
  if (!statement.BindAll({event, fileName, processId, infection}) || !statement.Run()) return false;
  // The new row can only share its ID with the cached one if that row was deleted meanwhile.
  ForgetRow(operation.Database().LastInsertRowId());
  return true;
} catch (...) {
  return false;
}

}  // namespace dw
