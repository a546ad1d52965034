// engine.dll's exports as the tests call them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "OutsideExports.h"

namespace dwtest {

// Lists engine.dll's exports by name, each with the function type a call must use, and takes its
// constructors from ExportTable. The types have to match the library's by hand, because an export
// found by its plain name carries no type to check against.
struct EngineApi : ExportTable {
  using ExportTable::ExportTable;

  DW_EXPORT(DialerFileScan, int32_t(const wchar_t*));
  // The path is wide but the name comes back in narrow characters; the tests pass a buffer of 256.
  DW_EXPORT(ScanFileW, BOOL(const wchar_t*, char*));
  DW_EXPORT(ScanFileExW, BOOL(int32_t, int32_t, const wchar_t*, char*));
  DW_EXPORT(SetDatabaseDirectoryPath, int32_t(const wchar_t*));
  DW_EXPORT(LoadSignatureDatabase, int32_t());
  DW_EXPORT(GetSignatureCount, uint32_t());
  DW_EXPORT(LoadFalsePositives, int32_t());
  // A void pointer hides the handler's parameters and calling convention, so the compiler can't
  // check them.
  DW_EXPORT(SetMessageHandler, void(void*));
  DW_EXPORT(SetInfectionHandler, void(void*));
  DW_EXPORT(ScanDirectory, int32_t(const wchar_t*));
  DW_EXPORT(ScanFile, int32_t(const wchar_t*));
  DW_EXPORT(ScanMemory, int32_t());
  DW_EXPORT(ClearWhiteList, int32_t());
  DW_EXPORT(AddItemToWhiteList, int32_t(const wchar_t*));
  DW_EXPORT(SetExtensionList, BOOL(const wchar_t*));
  DW_EXPORT(ResetExtensionList, BOOL());
  DW_EXPORT(GetExtensionList, const wchar_t*());
  DW_EXPORT(SetExcludeExtensionList, BOOL(const wchar_t*));
  DW_EXPORT(ResetExcludeExtensionList, BOOL());
  DW_EXPORT(GetExcludeExtensionList, const wchar_t*());
  DW_EXPORT(SetInfectionFilter, BOOL(bool, bool, bool));
  DW_EXPORT(SetScanSettings, int32_t(int32_t));
  DW_EXPORT(GetScanSettings, int32_t());
  DW_EXPORT(SetCompressedFileSize, int32_t(int32_t));
  DW_EXPORT(SetQuarantineDirectoryPath, int32_t(const wchar_t*));
  DW_EXPORT(RefreshQuarantineList, int32_t());
  // The memory scan test gives this string back through FreeLocalString once it has copied it.
  DW_EXPORT(GetQuarantineList_InfectionPath, wchar_t*(int32_t));
  DW_EXPORT(RemoveInfection, int32_t(int32_t, const wchar_t*, const wchar_t*, int32_t, int32_t));
  DW_EXPORT(FreeLocalString, void(void*));
};

}  // namespace dwtest
