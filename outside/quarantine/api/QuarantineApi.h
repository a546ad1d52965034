// Public interface of quarantine.dll: the quarantine store, its log and the signature count. The
// engine (engine.dll) and the client library (vtframe.dll) export the store's functions too, with
// the same signatures; their lists take the rows from here.
//
// Error contract: no export lets an exception out. A failing call answers 0 (or FALSE, or an empty
// text) unless its row says otherwise. Texts the library hands out are given back with
// FreeMemQuarantine (FreeLocalString is the same call under its older name); a text from
// PackSubmitFile stays valid until the calling thread's next call and is not given back.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ExportList.h"

// SetDatabaseDirectoryPath: 1 when the folder exists and now holds the signature data.
// SetTemporaryDirectoryPath, SetQuarantineDirectoryPath: 1 when the folder is taken.
// GetSignatureCount: the number of signatures loaded.
// RefreshQuarantineList: reads the store again; the number of entries, -1 on failure.
// GetQuarantineList_*: the entry at `index` (0-based); out of range answers 0 or the empty text.
// RestoreQuarantineEntry: the entry's file back to `path` (empty: where it came from); 1 on success.
// RemoveInfection: (infection type, file or "[pid] file" object, detection name, risk, remove the
//   source: non-zero) → 1 quarantined, 2 quarantined and the source goes at the next restart,
//   0 failed, -1 no such file.
// QuarantineList_RemoveBackup: deletes the entry.
// SetQuarantineList_SubmitStatus: non-zero (the suite passes -1) marks the entry submitted now.
// PackSubmitFile: (index, folder, detection name, source path, last update, note, sender name,
//   e-mail) → the package's path, empty on failure.
#define DW_QUARANTINE_STORE_EXPORTS(X)                                                                   \
  X(SetDatabaseDirectoryPath, int32_t, (const wchar_t* path))                                            \
  X(SetTemporaryDirectoryPath, int32_t, (const wchar_t* path))                                           \
  X(SetQuarantineDirectoryPath, int32_t, (const wchar_t* path))                                          \
  X(GetSignatureCount, uint32_t, ())                                                                     \
  X(RefreshQuarantineList, int32_t, ())                                                                  \
  X(GetQuarantineListSize, uint32_t, ())                                                                 \
  X(GetQuarantineList_Date, wchar_t*, (int32_t index))                                                   \
  X(GetQuarantineList_InfectionType, uint32_t, (int32_t index))                                          \
  X(GetQuarantineList_InfectionPath, wchar_t*, (int32_t index))                                          \
  X(GetQuarantineList_InfectionName, wchar_t*, (int32_t index))                                          \
  X(GetQuarantineList_InfectionRisk, uint32_t, (int32_t index))                                          \
  X(GetQuarantineList_SubmitDate, uint32_t, (int32_t index))                                             \
  X(GetQuarantineList_FileSize, uint32_t, (int32_t index))                                               \
  X(RestoreQuarantineEntry, int32_t, (int32_t index, const wchar_t* path))                               \
  X(RemoveInfection, int32_t,                                                                            \
    (int32_t infectionType, const wchar_t* object, const wchar_t* name, int32_t risk, int32_t removeSource)) \
  X(QuarantineList_RemoveBackup, BOOL, (int32_t index))                                                  \
  X(SetQuarantineList_SubmitStatus, BOOL, (int32_t index, int32_t status))                               \
  X(PackSubmitFile, const wchar_t*,                                                                      \
    (int32_t index, const wchar_t* folder, const wchar_t* name, const wchar_t* source,                   \
     const wchar_t* lastUpdate, const wchar_t* note, const wchar_t* sender, const wchar_t* email))       \
  X(FreeMemQuarantine, void, (void* text))                                                               \
  X(FreeLocalString, void, (void* text))

// SetQuarantineLog: opens (or switches to) the log database; with `enabled` false nothing more is
//   written to it.
// SetQuarantineLogIntegrity: keeps only the newest `limit` rows of the log's table (0: all); 1 when
//   set, -1 for another table name or without an open log.
// GetQuarantineLog_*: the row at `index` (0-based).
// QuarantineLog_RemoveItem, QuarantineLog_Clear: 1 when done, -1 otherwise.
#define DW_QUARANTINE_LOG_EXPORTS(X)                                                                     \
  X(SetQuarantineLog, BOOL, (const wchar_t* path, bool enabled))                                         \
  X(SetQuarantineLogIntegrity, int32_t, (const wchar_t* table, int32_t limit))                           \
  X(GetQuarantineLogSize, uint32_t, ())                                                                  \
  X(GetQuarantineLog_Date, uint32_t, (int32_t index))                                                    \
  X(GetQuarantineLog_Event, uint32_t, (int32_t index))                                                   \
  X(GetQuarantineLog_InfectionType, uint32_t, (int32_t index))                                           \
  X(GetQuarantineLog_InfectionPath, wchar_t*, (int32_t index))                                           \
  X(GetQuarantineLog_InfectionName, wchar_t*, (int32_t index))                                           \
  X(GetQuarantineLog_InfectionRisk, uint32_t, (int32_t index))                                           \
  X(QuarantineLog_RemoveItem, int32_t, (int32_t index))                                                  \
  X(QuarantineLog_Clear, int32_t, ())

// LoadSignatureDatabase: the number of signatures loaded (0 when the folder has none), -1 on failure.
#define DW_QUARANTINE_EXPORTS(X)                                                                         \
  DW_QUARANTINE_STORE_EXPORTS(X)                                                                         \
  X(LoadSignatureDatabase, int32_t, ())                                                                  \
  DW_QUARANTINE_LOG_EXPORTS(X)

namespace dw::quarantine {
DW_EXPORT_TABLE(Exports, DW_QUARANTINE_EXPORTS)
}  // namespace dw::quarantine
