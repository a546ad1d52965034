// quarantine.dll's exports as the tests call them.
#pragma once

#include <cstdint>

#include "OutsideExports.h"

namespace dwtest {

// Lists quarantine.dll's exports with their signatures, so that tests can call them like members
// of one object. Calls build on each other: a directory is set first, RefreshQuarantineList then
// numbers the entries, and the list functions take that number. Texts from the list and log
// getters belong to the library and go back through Take.
struct QuarantineApi : ExportTable {
  using ExportTable::ExportTable;

  DW_EXPORT(SetQuarantineDirectoryPath, int32_t(const wchar_t*));
  DW_EXPORT(SetTemporaryDirectoryPath, int32_t(const wchar_t*));
  DW_EXPORT(RefreshQuarantineList, int32_t());
  DW_EXPORT(GetQuarantineListSize, uint32_t());
  DW_EXPORT(GetQuarantineList_Date, wchar_t*(int32_t));
  DW_EXPORT(GetQuarantineList_InfectionType, uint32_t(int32_t));
  DW_EXPORT(GetQuarantineList_InfectionPath, wchar_t*(int32_t));
  DW_EXPORT(GetQuarantineList_InfectionName, wchar_t*(int32_t));
  DW_EXPORT(GetQuarantineList_InfectionRisk, uint32_t(int32_t));
  DW_EXPORT(GetQuarantineList_SubmitDate, uint32_t(int32_t));
  DW_EXPORT(GetQuarantineList_FileSize, uint32_t(int32_t));
  DW_EXPORT(RestoreQuarantineEntry, int32_t(int32_t, const wchar_t*));
  // The last argument decides about the source file: 1 removes it once it is stored, 0 leaves it
  // in place.
  DW_EXPORT(RemoveInfection, int32_t(int32_t, const wchar_t*, const wchar_t*, int32_t, int32_t));
  DW_EXPORT(QuarantineList_RemoveBackup, BOOL(int32_t));
  // A status of -1 stamps the entry with the current time, and 0 clears the stamp.
  DW_EXPORT(SetQuarantineList_SubmitStatus, BOOL(int32_t, int32_t));
  // Returns a const pointer, so the result does not fit Take, which needs a wchar_t*.
  DW_EXPORT(PackSubmitFile, const wchar_t*(int32_t, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                            const wchar_t*, const wchar_t*, const wchar_t*));
  DW_EXPORT(FreeMemQuarantine, void(void*));
  DW_EXPORT(GetSignatureCount, uint32_t());
  DW_EXPORT(SetQuarantineLog, BOOL(const wchar_t*, bool));
  DW_EXPORT(SetQuarantineLogIntegrity, int32_t(const wchar_t*, int32_t));
  DW_EXPORT(GetQuarantineLogSize, uint32_t());
  DW_EXPORT(GetQuarantineLog_Date, uint32_t(int32_t));
  DW_EXPORT(GetQuarantineLog_Event, uint32_t(int32_t));
  DW_EXPORT(GetQuarantineLog_InfectionType, uint32_t(int32_t));
  DW_EXPORT(GetQuarantineLog_InfectionPath, wchar_t*(int32_t));
  DW_EXPORT(GetQuarantineLog_InfectionName, wchar_t*(int32_t));
  DW_EXPORT(GetQuarantineLog_InfectionRisk, uint32_t(int32_t));
  DW_EXPORT(QuarantineLog_RemoveItem, int32_t(int32_t));
  DW_EXPORT(QuarantineLog_Clear, int32_t());

  // A text the library handed out, copied and given back.
  std::wstring Take(wchar_t* text) const {
    // A null becomes visible text, so a test expecting an empty string fails on it instead of
    // crashing.
    if (!text) return L"<null>";
    std::wstring copy = text;
    FreeMemQuarantine(text);
    return copy;
  }
};

}  // namespace dwtest
