// Public interface of engine.dll: the dialer scans, their settings and handlers, and the
// quarantine store's exports (QuarantineApi.h). The client library (vtframe.dll) exports the scan
// functions too, with the same signatures, and carries them out in the service.
//
// Error contract: no export lets an exception out. A scan answers the number of detections it
// reported, or -1 when it failed; a setting answers 1 (TRUE) when taken and 0 (FALSE) otherwise.
// Texts from the extension-list getters belong to the library and stay valid until the list
// changes.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ExportList.h"
#include "QuarantineApi.h"

namespace dw::engine {

// The caller's handlers. Their integer answer: for messages, non-zero asks the scan to stop; for
// detections it is the caller's business and is not acted upon.
using MessageHandler = int32_t(WINAPI*)(uint8_t type, const wchar_t* text);
using InfectionHandler = int32_t(WINAPI*)(uint8_t type, const wchar_t* object, const wchar_t* name, uint8_t kind);

// Message types.
inline constexpr uint8_t kMessageFile = 1;       // text: the file being scanned
inline constexpr uint8_t kMessageProcess = 2;    // text: the program of the process being scanned
// After a file's announcement (type 1), when it could not be looked at whole; text: the file.
inline constexpr uint8_t kMessageUnreadable = 3;  // could not be opened or read (missing, locked, denied)
inline constexpr uint8_t kMessagePartlyRead = 4;  // too large: only its first 64 MB were looked at
inline constexpr uint8_t kMessageMalformed = 5;   // starts as a program but is no readable one (truncated, say)
inline constexpr uint8_t kMessageProgress = 20;  // text: fraction done, "0.0000" to "1.0000"
// Object types of a detection; its kind byte is the dialer category.
inline constexpr uint8_t kObjectFile = 0;
inline constexpr uint8_t kObjectProcess = 2;

}  // namespace dw::engine

// ScanFileW, ScanFileExW: TRUE when the file is a dialer, its detection name then in `name` as ANSI
//   text (a 256-byte buffer); ScanFileExW takes the settings word for this file (0: the current one).
// DialerFileScan: the dialer category of a file: 1 RAS, 2 TAPI, 3 CAPI, 10 company, 100 other;
//   0 not a dialer. Only the false positives of the signature data apply, not the scan filters.
// ScanDirectory: the folders and files of a "|"-separated list, folders with their subfolders.
//   Files are read and judged by worker threads (SetScanThreads); the handlers are still called on
//   the calling thread only, one call at a time, and in the order a scan on one thread reports:
//   each file's announcement, then its problem message if any, then its detections. A handler's
//   answer to stop ends the scan before any further handler call.
// ScanTraces, ScanCookies, ScanIECookies, ScanMozillaCookies: the signature data describes no traces
//   or cookies of dialers, so these report nothing.
// SetInfectionFilter: (report import dialers, report company dialers, report other dialers).
// AddItemToWhiteList: a file path, a folder path ending in "\" or a detection name (without case).
// LoadFalsePositives: reads the signature data again for its false positives; their number, -1 on
//   failure.
// SetParserFilePath: an extra signature file, read with the signature folder's from the next load.
// FreeUnPackingLibraries: archives are unpacked in memory, so there is nothing to free; 1.
// SelectSettingsProfile: the scan settings that the calling thread's later calls read and change:
//   profile 0 is the process-wide one; any other starts as a copy of it on its first use. A host
//   that serves several clients gives each its own profile, so that what one sets (extension lists,
//   white list, filter, settings word, archive limit) does not change another's scans.
// ReleaseSettingsProfile: forgets a profile; a thread that still has it selected reads profile 0.
// SetScanThreads: the worker threads of the selected profile's folder scans, 1 to 64, or 0 for one
//   per processor of the machine (the default); 1 when taken, 0 (and unchanged) otherwise.
#define DW_ENGINE_SCAN_EXPORTS(X)                                                                        \
  X(LoadEngineLibrary, BOOL, ())                                                                         \
  X(Init, int32_t, ())                                                                                   \
  X(SetMessageHandler, void, (dw::engine::MessageHandler handler))                                       \
  X(SetInfectionHandler, void, (dw::engine::InfectionHandler handler))                                   \
  X(ScanFileW, BOOL, (const wchar_t* path, char* name))                                                  \
  X(ScanFileExW, BOOL, (int32_t settings, int32_t reserved, const wchar_t* path, char* name))            \
  X(DialerFileScan, int32_t, (const wchar_t* path))                                                      \
  X(ScanFile, int32_t, (const wchar_t* path))                                                            \
  X(ScanDirectory, int32_t, (const wchar_t* folders))                                                    \
  X(ScanMemory, int32_t, ())                                                                             \
  X(ScanRegistry, int32_t, ())                                                                           \
  X(ScanTraces, int32_t, ())                                                                             \
  X(ScanCookies, int32_t, ())                                                                            \
  X(ScanIECookies, int32_t, (const wchar_t* folder))                                                     \
  X(ScanMozillaCookies, int32_t, (const wchar_t* folder))                                                \
  X(SetScanSettings, int32_t, (int32_t settings))                                                        \
  X(GetScanSettings, int32_t, ())                                                                        \
  X(SetInfectionFilter, BOOL, (bool importDialers, bool companyDialers, bool otherDialers))              \
  X(SetExtensionList, BOOL, (const wchar_t* list))                                                       \
  X(ResetExtensionList, BOOL, ())                                                                        \
  X(GetExtensionList, const wchar_t*, ())                                                                \
  X(SetExcludeExtensionList, BOOL, (const wchar_t* list))                                                \
  X(ResetExcludeExtensionList, BOOL, ())                                                                 \
  X(GetExcludeExtensionList, const wchar_t*, ())                                                         \
  X(ClearWhiteList, int32_t, ())                                                                         \
  X(AddItemToWhiteList, int32_t, (const wchar_t* item))                                                  \
  X(LoadFalsePositives, int32_t, ())                                                                     \
  X(SetParserFilePath, int32_t, (const wchar_t* path))                                                   \
  X(SetCompressedFileSize, int32_t, (int32_t bytes))                                                     \
  X(FreeUnPackingLibraries, int32_t, ())

#define DW_ENGINE_EXPORTS(X)                                                                             \
  DW_ENGINE_SCAN_EXPORTS(X)                                                                              \
  X(LoadSignatureDatabase, int32_t, ())                                                                  \
  X(SelectSettingsProfile, void, (uint32_t profile))                                                     \
  X(ReleaseSettingsProfile, void, (uint32_t profile))                                                    \
  X(SetScanThreads, int32_t, (int32_t threads))                                                          \
  DW_QUARANTINE_STORE_EXPORTS(X)

namespace dw::engine {
DW_EXPORT_TABLE(Exports, DW_ENGINE_EXPORTS)
}  // namespace dw::engine
