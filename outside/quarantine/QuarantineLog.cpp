// The quarantine log table; see QuarantineLog.h.
#include "QuarantineLog.h"

#include <iterator>

namespace dw::quarantine {
namespace {

constexpr int32_t kRevision = 1;
// ColumnIndex answers with a position in this array, and the SQL below repeats the names, so a
// renamed column must change in both.
constexpr TColumnInfo kColumns[] = {
    {0, L"ID", L"INTEGER", 0, L"", 1},
    {1, L"Date", L"INTEGER", 0, L"", 0},
    {2, L"Event", L"INTEGER", 0, L"", 0},
    {3, L"InfectionType", L"INTEGER", 0, L"", 0},
    {4, L"InfectionPath", L"TEXT", 0, L"", 0},
    {5, L"InfectionName", L"TEXT", 0, L"", 0},
    {6, L"InfectionRisk", L"INTEGER", 0, L"", 0},
};

// The whole text must be a number: "42" gives 42, while "42x" and an empty text give 0. Values
// beyond 64 bits stop at the nearest limit.
int64_t ParseInteger(const std::wstring& text) {
  if (text.empty()) return 0;
  wchar_t* end = nullptr;
  const long long value = wcstoll(text.c_str(), &end, 10);
  return (end && *end == 0) ? value : 0;
}

}  // namespace

TQuarantineLogsTable::TQuarantineLogsTable(const std::wstring& databaseFile)
    : TLogsTable(databaseFile), table_{kRevision, kQuarantineLogsTableName, {}} {
  // Exceptions from the setup end here, so the object exists even when its table could not be
  // prepared; SetQuarantineLog checks the revision afterwards.
  try {
    Operation operation(*this);
    if (operation) EnsureTable(table_, kColumns);
    SetRowQuery(L"SELECT * FROM QuarantineLogs WHERE ID = ?1;");
    SetRowColumns(std::size(kColumns));
  } catch (...) {
  }
}

std::wstring TQuarantineLogsTable::TableName() const { return kQuarantineLogsTableName; }

int TQuarantineLogsTable::ColumnIndex(std::wstring_view column) const {
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
    if (kColumns[i].Name == column) return i;
  }
  return -1;
}

int64_t TQuarantineLogsTable::IntegerValue(int64_t id, std::wstring_view column) try {
  const int index = ColumnIndex(column);
  // Unknown and text columns answer 0 without a query.
  if (index < 0 || kColumns[index].Type != std::wstring_view(L"INTEGER")) return 0;
  return ParseInteger(Value(id, column));
} catch (...) {
  return 0;
}

bool TQuarantineLogsTable::Insert(int64_t event, int64_t infectionType, std::wstring_view path,
                                  std::wstring_view name, int64_t risk) {
  // The values bind to ?1 through ?5 in the order listed; ID and Date are not supplied here.
  return ExecuteBound(L"INSERT INTO QuarantineLogs(Event, InfectionType, InfectionPath, InfectionName, InfectionRisk) "
                      L"VALUES(?1, ?2, ?3, ?4, ?5);",
                      {event, infectionType, path, name, risk});
}

int64_t TQuarantineLogsTable::RowCount() {
  return ParseInteger(FirstRow(L"SELECT COUNT(*) FROM QuarantineLogs;"));
}

int64_t TQuarantineLogsTable::IdAt(int64_t position) {
  if (position < 0) return 0;
  // Positions count existing rows, so gaps in the IDs do not matter: with IDs 3, 7 and 9, position
  // 1 gives 7. Removing a row shifts the later positions down.
  return ParseInteger(FirstRow(L"SELECT ID FROM QuarantineLogs ORDER BY ID LIMIT 1 OFFSET ?1;", {position}));
}

bool TQuarantineLogsTable::Remove(int64_t id) {
  // IdAt answers 0 when there is no row, so its result can be passed straight in: nothing is
  // deleted and the answer is false.
  return id > 0 && ExecuteBound(L"DELETE FROM QuarantineLogs WHERE ID = ?1;", {id});
}

bool TQuarantineLogsTable::Clear() { return Execute(L"DELETE FROM QuarantineLogs;"); }

}  // namespace dw::quarantine
