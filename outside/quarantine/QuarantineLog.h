// The quarantine log: one row per file quarantined, restored or removed, in the SQLite file the
// caller names, through the suite's log tables (date stamping and row limit included).
#pragma once

#include <cstdint>
#include <string>

#include "LogsDB.h"

namespace dw::quarantine {

inline constexpr wchar_t kQuarantineLogsTableName[] = L"QuarantineLogs";

class TQuarantineLogsTable : public TLogsTable {
 public:
  explicit TQuarantineLogsTable(const std::wstring& databaseFile);

  std::wstring TableName() const override;
  int ColumnIndex(std::wstring_view column) const override;
  int64_t IntegerValue(int64_t id, std::wstring_view column) override;

  bool Insert(int64_t event, int64_t infectionType, std::wstring_view path, std::wstring_view name, int64_t risk);
  // Rows in the table now.
  int64_t RowCount();
  // ID of the row at a position (0: the oldest); 0 when there is none.
  int64_t IdAt(int64_t position);
  bool Remove(int64_t id);
  bool Clear();

 private:
  TRow table_;
};

}  // namespace dw::quarantine
