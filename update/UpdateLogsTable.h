// The history of update passes: one "ULogs" row per pass, with the requests made, the files the
// server offered, the files fetched and installed, and the program's modules after the pass, in
// the SQLite file the library's caller names, through the suite's log tables.
//
// Deleting a pass deletes its dependent rows (a trigger), and "ULogs" keeps only its newest
// RecordsLimit passes (0: all). Every value goes to the database as a bound parameter. Like every
// log table, no operation throws: failures read as false, 0 or an empty text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "LogsDB.h"

namespace dw::update {

inline constexpr wchar_t kUpdateLogsTableName[] = L"ULogs";

// A fetched file's flags in "USessionDetails".
enum class DetailFlag { Downloaded, Copyed };

class TUpdateLogsTable : public TLogsTable {
 public:
  // Opens the file and makes sure the five tables are there and current, in one transaction.
  explicit TUpdateLogsTable(const std::wstring& databaseFile);

  std::wstring TableName() const override;
  int ColumnIndex(std::wstring_view column) const override;
  // An INTEGER column of the "ULogs" row of a session; 0 when the row is missing.
  int64_t IntegerValue(int64_t sessionId, std::wstring_view column) override;

  // The new session's id, 0 on failure.
  int64_t InsertSession(bool autoUpdate, int64_t started, int64_t finished, int64_t filesCount, int64_t totalSize,
                        int64_t result);
  // A request; sessionId 0 stores it without a session.
  bool InsertRequest(int64_t sessionId, std::wstring_view url, int64_t responseCode, std::wstring_view responseText);
  bool InsertModule(int64_t sessionId, std::wstring_view name, std::wstring_view version, std::wstring_view md5);
  bool InsertOfferedFile(int64_t sessionId, std::wstring_view url, std::wstring_view path, std::wstring_view name,
                         int64_t size, std::wstring_view md5, std::wstring_view description);
  // The new row's id, 0 on failure.
  int64_t InsertFetchedFile(int64_t sessionId, std::wstring_view path, int64_t size, std::wstring_view md5,
                            std::wstring_view description, bool downloaded, bool copyed);

  bool FinishSession(int64_t sessionId, int64_t finished, int64_t result, int64_t filesCount, int64_t totalSize);
  // Sets one INTEGER column of a session's row; false for a column "ULogs" does not have.
  bool SetSessionValue(int64_t sessionId, std::wstring_view column, int64_t value);
  bool SetDetailFlag(int64_t sessionId, int64_t detailsId, DetailFlag flag, bool value);
  // Sets "Copyed" of the session's rows whose path ends with the file name.
  bool SetCopyedByFileName(int64_t sessionId, std::wstring_view fileName, bool value);
  // Deletes the offered files, or the modules, of the sessions below `sessionId`.
  bool PruneOfferedFilesBefore(int64_t sessionId);
  bool PruneModulesBefore(int64_t sessionId);
  bool RemoveSession(int64_t sessionId);
  bool Clear();

  // "Downloaded|Copyed|Path|Size" of a details row; empty when missing.
  std::wstring DetailsRow(int64_t detailsId);
  // Every column of a modules row joined by "|"; empty when missing.
  std::wstring ModulesRow(int64_t modulesId);
  // The lowest (last false) or highest id of the session's details or modules rows; 0 when none.
  int64_t DetailsId(int64_t sessionId, bool last);
  int64_t ModulesId(int64_t sessionId, bool last);

  bool CreateTable(TRow& description, std::span<const TColumnInfo> columns) override;

 private:
  TRow logs_;
  TRow requests_;
  TRow modules_;
  TRow updates_;
  TRow details_;
};

}  // namespace dw::update
