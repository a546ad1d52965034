// The quarantine log exports of quarantine.dll. Until SetQuarantineLog has opened a log, reads
// answer 0 or an empty text and changes answer -1.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "QuarantineApi.h"
#include "CallerText.h"
#include "QuarantineLog.h"
#include "QuarantineStore.h"

using dw::NewCallerText;
using dw::quarantine::TQuarantineLogsTable;

namespace {

std::mutex gLogLock;
std::shared_ptr<TQuarantineLogsTable> gLog;

std::shared_ptr<TQuarantineLogsTable> CurrentLog() {
  std::lock_guard guard(gLogLock);
  return gLog;
}

std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// An integer column of the row at a position.
uint32_t RowInteger(int32_t index, const wchar_t* column) try {
  const auto log = CurrentLog();
  if (!log) return 0;
  const int64_t id = log->IdAt(index);
  return id > 0 ? static_cast<uint32_t>(log->IntegerValue(id, column)) : 0;
} catch (...) {
  return 0;
}

wchar_t* RowText(int32_t index, const wchar_t* column) try {
  const auto log = CurrentLog();
  const int64_t id = log ? log->IdAt(index) : 0;
  return NewCallerText(id > 0 ? log->Value(id, column) : std::wstring());
} catch (...) {
  return nullptr;
}

}  // namespace

extern "C" {

// Compiled against the export list: a definition that drifts from its row fails here.
DW_QUARANTINE_EXPORTS(DW_EXPORT_DECLARATION)

// Opens (or switches to) the log database; with `enabled` false nothing more is written to it.
BOOL WINAPI SetQuarantineLog(const wchar_t* path, bool enabled) try {
  const std::wstring file = Text(path);
  if (file.empty()) return FALSE;
  auto log = std::make_shared<TQuarantineLogsTable>(file);
  {
    std::lock_guard guard(gLogLock);
    gLog = log;
  }
  std::weak_ptr<TQuarantineLogsTable> weak = log;
  dw::quarantine::QuarantineStore::Instance().SetLogSink(
      enabled ? dw::quarantine::QuarantineStore::LogSink(
                    [weak](int32_t event, const dw::quarantine::QuarantineEntry& entry) {
                      if (const auto target = weak.lock()) {
                        target->Insert(event, entry.InfectionType, entry.SourcePath, entry.InfectionName, entry.Risk);
                      }
                    })
              : dw::quarantine::QuarantineStore::LogSink());
  return log->Revision(dw::quarantine::kQuarantineLogsTableName) != 0 ? TRUE : FALSE;
} catch (...) {
  return FALSE;
}

// Keeps only the newest `limit` rows of the log's table (0: all); 1 when set, -1 for another
// table name or without an open log.
int32_t WINAPI SetQuarantineLogIntegrity(const wchar_t* table, int32_t limit) try {
  const auto log = CurrentLog();
  if (!log || Text(table) != dw::quarantine::kQuarantineLogsTableName || limit < 0) return -1;
  return log->SetRecordsLimit(Text(table), limit) ? 1 : -1;
} catch (...) {
  return -1;
}

uint32_t WINAPI GetQuarantineLogSize() try {
  const auto log = CurrentLog();
  return log ? static_cast<uint32_t>(log->RowCount()) : 0;
} catch (...) {
  return 0;
}

uint32_t WINAPI GetQuarantineLog_Date(int32_t index) { return RowInteger(index, L"Date"); }
uint32_t WINAPI GetQuarantineLog_Event(int32_t index) { return RowInteger(index, L"Event"); }
uint32_t WINAPI GetQuarantineLog_InfectionType(int32_t index) { return RowInteger(index, L"InfectionType"); }
wchar_t* WINAPI GetQuarantineLog_InfectionPath(int32_t index) { return RowText(index, L"InfectionPath"); }
wchar_t* WINAPI GetQuarantineLog_InfectionName(int32_t index) { return RowText(index, L"InfectionName"); }
uint32_t WINAPI GetQuarantineLog_InfectionRisk(int32_t index) { return RowInteger(index, L"InfectionRisk"); }

int32_t WINAPI QuarantineLog_RemoveItem(int32_t index) try {
  const auto log = CurrentLog();
  return log && log->Remove(log->IdAt(index)) ? 1 : -1;
} catch (...) {
  return -1;
}

int32_t WINAPI QuarantineLog_Clear() try {
  const auto log = CurrentLog();
  return log && log->Clear() ? 1 : -1;
} catch (...) {
  return -1;
}

}  // extern "C"
