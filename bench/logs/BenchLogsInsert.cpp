// Benchmark: IDS log inserts per second through TIDSLogsTable against raw SQLite calls doing the
// same work (open, insert one row, close) on the same table, alternating in one run.
//
//   bench_logs_insert.exe [rows per round]
//
// Each insert waits for the disk (the journal is synced), which varies a lot between moments on a
// shared machine; many short rounds, each running both sides back to back, keep that variation
// out of the ratio.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "LogsDB.h"
#include "SqliteDatabase.h"

#include "BenchClock.h"

namespace {

using dw::bench::Seconds;
using dw::bench::Median;

constexpr int kRounds = 25;
constexpr char kInsert[] = "INSERT INTO IDSLogs(Event, FileName, PID, Infection) VALUES(?1, ?2, ?3, ?4);";
constexpr wchar_t kFileName[] = L"C:\\PROGRAM FILES\\SOME VENDOR\\DIALER.EXE";

// What a caller writing straight against SQLite would do for one log row.
bool RawInsert(const std::string& utf8Path, int i) {
  sqlite3* db = nullptr;
  bool done = false;
  if (sqlite3_open_v2(utf8Path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr) == SQLITE_OK) {
      sqlite3_bind_int64(stmt, 1, 33);
      sqlite3_bind_text16(stmt, 2, kFileName, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(stmt, 3, i);
      sqlite3_bind_int64(stmt, 4, 253);
      done = sqlite3_step(stmt) == SQLITE_DONE;
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close_v2(db);
  return done;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int rows = argc > 1 ? std::max(1, _wtoi(argv[1])) : 40;
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring path = std::wstring(temp) + L"bench-logs-" + std::to_wstring(GetCurrentProcessId()) + L".db";
  const std::string utf8Path = dw::Utf8FromWide(path);

  int failures = 0;
  std::vector<double> raw, layer;
  {
    dw::TIDSLogsTable table(path);
    // Both sides pay for the trimming trigger, as the service does with a limit set.
    table.SetRecordsLimit(dw::kIdsLogsTableName, 1000);
    for (int round = 0; round < kRounds; ++round) {
      // Alternate the order so that neither side always runs on a warmer cache.
      for (int side = 0; side < 2; ++side) {
        const bool rawSide = (side == 0) == (round % 2 == 0);
        const double start = Seconds();
        for (int i = 0; i < rows; ++i) {
          const bool done = rawSide ? RawInsert(utf8Path, i) : table.Insert(33, kFileName, i, 253);
          if (!done) ++failures;
        }
        (rawSide ? raw : layer).push_back(rows / (Seconds() - start));
      }
    }
  }
  DeleteFileW(path.c_str());

  const double baseline = Median(raw);
  const double measured = Median(layer);
  std::printf("IDS log inserts/s (open, insert, close; median of %d rounds of %d): baseline %.1f, measured %.1f, ratio %.1f %%\n",
              kRounds, rows, baseline, measured, 100.0 * measured / baseline);
  if (failures != 0) std::printf("%d inserts failed\n", failures);
  return failures == 0 ? 0 : 1;
}
