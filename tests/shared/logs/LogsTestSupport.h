// Test support for the log tables: a folder per test, a second connection to look at the file,
// the local clock in seconds, and a log table with a caller-given definition.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "LogsDB.h"
#include "SqliteDatabase.h"

namespace dw::test {

// Every row of the query on a connection of its own, columns joined by "|"; the test fails when
// the query does.
inline std::vector<std::wstring> QueryRows(const std::wstring& database, const std::wstring& sql) {
  std::vector<std::wstring> rows;
  SqliteDatabase db;
  if (!db.Open(database)) {
    ADD_FAILURE() << "cannot open the database";
    return rows;
  }
  SqliteStatement statement(db, sql);
  EXPECT_TRUE(statement.Valid()) << "cannot prepare the query";
  SqliteStatement::StepResult step;
  while ((step = statement.Step()) == SqliteStatement::StepResult::Row) {
    std::wstring row;
    for (int column = 0; column < statement.ColumnCount(); ++column) {
      if (column > 0) row += L'|';
      row += statement.ColumnText(column);
    }
    rows.push_back(row);
  }
  EXPECT_EQ(SqliteStatement::StepResult::Done, step) << "the query failed";
  return rows;
}

inline void RunSql(const std::wstring& database, const std::wstring& sql) {
  SqliteDatabase db;
  ASSERT_TRUE(db.Open(database));
  ASSERT_TRUE(db.Exec(sql)) << sqlite3_errmsg(db.Get());
}

// The local wall clock as whole seconds since 1970, counted as if it were UTC (what the log
// tables store as a date).
inline int64_t LocalSecondsNow() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  FILETIME asFileTime{};
  SystemTimeToFileTime(&local, &asFileTime);
  ULARGE_INTEGER ticks{};
  ticks.LowPart = asFileTime.dwLowDateTime;
  ticks.HighPart = asFileTime.dwHighDateTime;
  constexpr uint64_t kTicksTo1970 = 116444736000000000ull;  // 100 ns ticks from 1601 to 1970
  return static_cast<int64_t>((ticks.QuadPart - kTicksTo1970) / 10000000ull);
}

// A folder of its own for each test, removed afterwards.
class LogsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '-';
    }
    folder_ = std::wstring(temp) + L"dw-logs-" + std::to_wstring(GetCurrentProcessId()) + L"\\" +
              std::wstring(name.begin(), name.end());
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder_).parent_path(), ignored);
  }

  std::wstring Path(const std::wstring& relative) const { return folder_ + L"\\" + relative; }

  std::wstring folder_;
};

// A log table named "Notes" (or as given) with the definitions a test chooses.
class TTestTable : public TLogsTable {
 public:
  TTestTable(const std::wstring& databaseFile, std::span<const TColumnInfo> columns, std::wstring name = L"Notes")
      : TLogsTable(databaseFile), description_{1, std::move(name), {}} {
    Operation operation(*this);
    ensured_ = operation && EnsureTable(description_, columns);
  }

  std::wstring TableName() const override { return description_.TableName; }
  int ColumnIndex(std::wstring_view) const override { return -1; }
  int64_t IntegerValue(int64_t, std::wstring_view) override { return 0; }

  bool Ensured() const { return ensured_; }
  TRow& Description() { return description_; }

 private:
  TRow description_;
  bool ensured_ = false;
};

}  // namespace dw::test
