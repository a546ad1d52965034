// Thin RAII wrapper over the SQLite C API: one connection, prepared statements with bound values.
//
// Error contract: nothing here throws for a database failure. A call that fails returns false, an
// empty text or 0, and leaves the connection usable (or closed, for Open). Texts cross this layer
// as UTF-16, the suite's own encoding; SQLite keeps them as UTF-8 in the file.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "Handle.h"

namespace dw {

struct SqliteConnectionTraits {
  using Type = sqlite3*;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type db) { return db != nullptr; }
  // The _v2 form never leaves a half-closed connection behind, even if a statement escaped.
  static void Close(Type db) { sqlite3_close_v2(db); }
};

struct SqliteStatementTraits {
  using Type = sqlite3_stmt*;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type stmt) { return stmt != nullptr; }
  static void Close(Type stmt) { sqlite3_finalize(stmt); }
};

// A value for one statement parameter: an integer or a text (the text must outlive the binding
// call only; SQLite copies it).
using SqlValue = std::variant<int64_t, std::wstring_view>;

class SqliteDatabase {
 public:
  // How long a statement waits for another connection's lock before it gives up with
  // SQLITE_BUSY. Writers hold the lock for one short transaction, so this is generous.
  static constexpr int kBusyTimeoutMs = 5000;

  SqliteDatabase() = default;
  SqliteDatabase(SqliteDatabase&&) noexcept = default;
  SqliteDatabase& operator=(SqliteDatabase&&) noexcept = default;

  // Opens (creating when missing) the database file for reading and writing. A connection that
  // is open already is closed first. False for an empty path or when SQLite refuses the file.
  bool Open(const std::wstring& path);
  void Close() { db_.Reset(); }
  bool IsOpen() const { return db_.Valid(); }
  sqlite3* Get() const { return db_.Get(); }

  // Runs every statement of the text in order; stops at the first failing one. False for a
  // text without any statement.
  bool Exec(std::wstring_view sql);

  // Row id of the last successful insert on this connection, 0 when there was none.
  int64_t LastInsertRowId() const;
  // Rows changed by all statements since the connection was opened.
  int64_t TotalChanges() const;

 private:
  UniqueResource<SqliteConnectionTraits> db_;
};

// One prepared statement. Only the first statement of the given text is prepared: parameters
// are bound to that one, and whatever follows it is never run.
class SqliteStatement {
 public:
  enum class StepResult { Row, Done, Error };

  SqliteStatement(const SqliteDatabase& db, std::wstring_view sql);
  bool Valid() const { return stmt_.Valid(); }

  // Parameters count from 1, as in SQLite.
  bool Bind(int index, int64_t value);
  bool Bind(int index, std::wstring_view text);
  // Binds the values to parameters 1, 2, ...; false when any binding fails.
  bool BindAll(std::initializer_list<SqlValue> values);

  StepResult Step();
  // Steps until the statement is done; false on any error.
  bool Run();

  int ColumnCount() const;
  // The column of the current row as text (integers in decimal); empty for NULL.
  std::wstring ColumnText(int column) const;
  int64_t ColumnInt64(int column) const;

 private:
  UniqueResource<SqliteStatementTraits> stmt_;
};

// UTF-8 form of a UTF-16 text (SQLite's file names are UTF-8); empty when it cannot be converted.
std::string Utf8FromWide(std::wstring_view text);

}  // namespace dw
