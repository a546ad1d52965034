// Log tables shared by threads: concurrent inserts and reads lose nothing and never mix rows.
#include <gtest/gtest.h>

#include <cwchar>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LogsDB.h"
#include "LogsTestSupport.h"

namespace {

using dw::TIDSLogsTable;
using dw::test::LocalSecondsNow;
using dw::test::QueryRows;

using LogsConcurrency = dw::test::LogsFolderTest;

constexpr int kThreads = 4;
constexpr int kRowsPerThread = 150;
constexpr int64_t kLimit = 100;  // well below all rows, so trimming runs during the test
constexpr int64_t kEventBase = 1000;

// Every column of a row tells which thread wrote it and its counter, so any mix of two rows shows.
std::wstring RowName(int64_t thread, int64_t counter) {
  return L"C:\\T" + std::to_wstring(thread) + L"\\ROW-" + std::to_wstring(counter) + L".EXE";
}

std::optional<int64_t> Number(const std::wstring& text) {
  if (text.empty()) return std::nullopt;
  wchar_t* end = nullptr;
  const long long value = std::wcstoll(text.c_str(), &end, 10);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

class Reader {
 public:
  Reader(TIDSLogsTable& table, int64_t startSeconds) : table_(table), start_(startSeconds) {}

  // Reads row `id` column by column (other threads interleave between the reads) and notes
  // anything that could not come from the one row with that ID.
  void CheckRow(int64_t id) {
    static const wchar_t* const kColumns[] = {L"ID", L"Date", L"Event", L"FileName", L"PID", L"Infection"};
    std::wstring values[6];
    bool anyMissing = false;
    for (int i = 0; i < 6; ++i) {
      values[i] = table_.Value(id, kColumns[i]);
      anyMissing = anyMissing || values[i].empty();
    }
    // Only trimming may take a row away, and only once kLimit newer rows exist.
    if (anyMissing && id > table_.RecordCount() - kLimit) Note(id, "a value is missing although the row is kept");

    const auto rowId = Number(values[0]);
    const auto date = Number(values[1]);
    const auto event = Number(values[2]);
    const auto pid = Number(values[4]);
    const auto thread = Number(values[5]);
    if (!values[0].empty() && rowId != id) Note(id, "another row's ID came back");
    if (event && thread && *event != kEventBase + *thread) Note(id, "Event and Infection are from different rows");
    if (thread && pid && !values[3].empty() && values[3] != RowName(*thread, *pid)) {
      Note(id, "FileName and PID are from different rows");
    }
    if (date && (*date < start_ - 1 || *date > LocalSecondsNow() + 1)) Note(id, "Date is not the local time of the run");
  }

  void Note(int64_t id, const char* what) {
    if (problems_.size() < 20) problems_.push_back("row " + std::to_string(id) + ": " + what);
  }

  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  TIDSLogsTable& table_;
  const int64_t start_;
  std::vector<std::string> problems_;
};

TEST_F(LogsConcurrency, ThreadsInsertAndReadRowsAtOnce) {
  const std::wstring path = Path(L"shared.db");
  // Two objects on one file, two threads each: both the object's lock and the waiting for the
  // other connection's file lock are exercised.
  TIDSLogsTable first(path);
  ASSERT_TRUE(first.SetRecordsLimit(dw::kIdsLogsTableName, kLimit));
  TIDSLogsTable second(path);
  TIDSLogsTable* const objects[] = {&first, &second};

  const int64_t start = LocalSecondsNow();
  std::vector<Reader> readers;
  for (int t = 0; t < kThreads; ++t) readers.emplace_back(*objects[t % 2], start);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TIDSLogsTable& table = *objects[t % 2];
      for (int k = 0; k < kRowsPerThread; ++k) {
        if (!table.Insert(kEventBase + t, RowName(t, k), k, t)) readers[t].Note(0, "an insert failed");
        const int64_t newest = table.RecordCount();
        if (newest <= 0) readers[t].Note(0, "the record count failed");
        for (const int64_t id : {newest, newest - 1 - k % 7, newest - 13}) {
          if (id > 0) readers[t].CheckRow(id);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    std::ostringstream problems;
    for (const auto& problem : readers[t].Problems()) problems << problem << "\n";
    EXPECT_TRUE(readers[t].Problems().empty()) << "thread " << t << ":\n" << problems.str();
  }

  // Every insert got its own ID, and exactly the newest kLimit of them are kept.
  constexpr int64_t kAll = int64_t{kThreads} * kRowsPerThread;
  EXPECT_EQ(std::vector<std::wstring>{std::to_wstring(kLimit) + L"|" + std::to_wstring(kAll - kLimit + 1) + L"|" +
                                      std::to_wstring(kAll)},
            QueryRows(path, L"SELECT count(*), min(ID), max(ID) FROM IDSLogs;"));
  // Each kept row is whole, and each thread's rows are in the order it inserted them, up to its last.
  std::map<int64_t, int64_t> lastCounter;
  for (const auto& row : QueryRows(path, L"SELECT Infection, PID, FileName, Event FROM IDSLogs ORDER BY ID;")) {
    const size_t a = row.find(L'|'), b = row.find(L'|', a + 1), c = row.find(L'|', b + 1);
    const int64_t thread = std::stoll(row.substr(0, a));
    const int64_t counter = std::stoll(row.substr(a + 1, b - a - 1));
    EXPECT_EQ(RowName(thread, counter), row.substr(b + 1, c - b - 1));
    EXPECT_EQ(std::to_wstring(kEventBase + thread), row.substr(c + 1));
    if (lastCounter.count(thread) != 0) {
      EXPECT_GT(counter, lastCounter[thread]) << "thread " << thread;
    }
    lastCounter[thread] = counter;
  }
  for (const auto& [thread, counter] : lastCounter) EXPECT_EQ(kRowsPerThread - 1, counter) << "thread " << thread;
}

}  // namespace
