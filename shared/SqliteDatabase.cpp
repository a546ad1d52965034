// SQLite connection and statement wrapper; see SqliteDatabase.h.
#include "SqliteDatabase.h"

#include <windows.h>

#include <limits>

namespace dw {

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty() || text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return {};
  const int length = static_cast<int>(text.size());
  // WC_ERR_INVALID_CHARS: a lone surrogate would otherwise become U+FFFD and name another file.
  const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string utf8(static_cast<size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, utf8.data(), bytes, nullptr, nullptr) != bytes) {
    return {};
  }
  return utf8;
}

bool SqliteDatabase::Open(const std::wstring& path) {
  Close();
  // sqlite3_open_v2 takes UTF-8; the Windows VFS turns it back into the wide path, so names
  // outside the ANSI code page reach the right file.
  const std::string utf8 = Utf8FromWide(path);
  if (utf8.empty()) return false;
  // One connection is only ever used by one thread at a time (its owner holds a lock), so the
  // connection's own mutex would be pure overhead.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(utf8.c_str(), db_.Receive(), flags, nullptr);
  if (rc != SQLITE_OK) {
    Close();  // SQLite hands out a connection object even on failure
    return false;
  }
  // Other threads and processes open the same file for their own short transactions; wait for
  // them instead of failing.
  sqlite3_busy_timeout(db_.Get(), kBusyTimeoutMs);
  return true;
}

bool SqliteDatabase::Exec(std::wstring_view sql) {
  if (!IsOpen() || sql.size() > static_cast<size_t>(std::numeric_limits<int>::max() / 2)) return false;
  const wchar_t* next = sql.data();
  const wchar_t* const end = sql.data() + sql.size();
  bool ranAny = false;
  while (next < end) {
    const int bytes = static_cast<int>((end - next) * sizeof(wchar_t));
    sqlite3_stmt* raw = nullptr;
    const void* tail = nullptr;
    if (sqlite3_prepare16_v2(db_.Get(), next, bytes, &raw, &tail) != SQLITE_OK) return false;
    UniqueResource<SqliteStatementTraits> stmt(raw);
    const wchar_t* const rest = static_cast<const wchar_t*>(tail);
    if (rest == nullptr || rest <= next) {
      // SQLite made no progress; stop rather than loop.
      if (stmt) return false;
      break;
    }
    next = rest;
    if (!stmt) continue;  // only white space or a comment
    int rc;
    while ((rc = sqlite3_step(stmt.Get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return false;
    ranAny = true;
  }
  return ranAny;
}

int64_t SqliteDatabase::LastInsertRowId() const { return IsOpen() ? sqlite3_last_insert_rowid(db_.Get()) : 0; }

int64_t SqliteDatabase::TotalChanges() const { return IsOpen() ? sqlite3_total_changes64(db_.Get()) : 0; }

SqliteStatement::SqliteStatement(const SqliteDatabase& db, std::wstring_view sql) {
  if (!db.IsOpen() || sql.empty() || sql.size() > static_cast<size_t>(std::numeric_limits<int>::max() / 2)) return;
  const int bytes = static_cast<int>(sql.size() * sizeof(wchar_t));
  if (sqlite3_prepare16_v2(db.Get(), sql.data(), bytes, stmt_.Receive(), nullptr) != SQLITE_OK) stmt_.Reset();
}

bool SqliteStatement::Bind(int index, int64_t value) {
  return Valid() && sqlite3_bind_int64(stmt_.Get(), index, value) == SQLITE_OK;
}

bool SqliteStatement::Bind(int index, std::wstring_view text) {
  if (!Valid() || text.size() > static_cast<size_t>(std::numeric_limits<int>::max() / 2)) return false;
  // A null data pointer would bind NULL; an empty text must stay an empty text.
  static const wchar_t kEmpty[] = L"";
  const wchar_t* data = text.empty() ? kEmpty : text.data();
  const int bytes = static_cast<int>(text.size() * sizeof(wchar_t));
  return sqlite3_bind_text16(stmt_.Get(), index, data, bytes, SQLITE_TRANSIENT) == SQLITE_OK;
}

bool SqliteStatement::BindAll(std::initializer_list<SqlValue> values) {
  int index = 1;
  for (const SqlValue& value : values) {
    const bool bound = std::visit([&](const auto& v) { return Bind(index, v); }, value);
    if (!bound) return false;
    ++index;
  }
  return true;
}

SqliteStatement::StepResult SqliteStatement::Step() {
  if (!Valid()) return StepResult::Error;
  switch (sqlite3_step(stmt_.Get())) {
    case SQLITE_ROW:
      return StepResult::Row;
    case SQLITE_DONE:
      return StepResult::Done;
    default:
      return StepResult::Error;
  }
}

bool SqliteStatement::Run() {
  StepResult result;
  while ((result = Step()) == StepResult::Row) {
  }
  return result == StepResult::Done;
}

int SqliteStatement::ColumnCount() const { return Valid() ? sqlite3_column_count(stmt_.Get()) : 0; }

std::wstring SqliteStatement::ColumnText(int column) const {
  if (!Valid()) return {};
  const auto* text = static_cast<const wchar_t*>(sqlite3_column_text16(stmt_.Get(), column));
  if (text == nullptr) return {};
  // The byte count must be read after the text: the conversion to UTF-16 is what sets it.
  const int bytes = sqlite3_column_bytes16(stmt_.Get(), column);
  return std::wstring(text, static_cast<size_t>(bytes) / sizeof(wchar_t));
}

int64_t SqliteStatement::ColumnInt64(int column) const {
  return Valid() ? sqlite3_column_int64(stmt_.Get(), column) : 0;
}

}  // namespace dw
