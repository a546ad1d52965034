// Public interface of vtrefresh.dll, the update library: settings, the update, download and upload
// operations (synchronous, or threaded with their end reported as handler code 9), cancellation and
// the update history.
//
// Error contract: no export lets an exception out; a failure answers false, 0, -1 or the constant
// empty text as its row says. Texts and record members the library hands out are given back with
// FreeMemUpdate (FreeLocalString is the same call); both ignore the constant empty text, so every
// returned pointer may be passed to them. Booleans are 8-bit (BYTE) unless the row says BOOL.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ExportList.h"

namespace dw::update {

// A host that must not work in its account's %TEMP% (the service) names its own working folder
// (full path) in this environment variable before the library's first call: the library's
// temporary folder is then "vttemp\" below it, and the stale downloads it removes when it starts
// are looked for there only.
inline constexpr wchar_t kHostWorkFolderVariable[] = L"VTREFRESH_WORK_FOLDER";

// Progress of an operation, on the library's worker thread: 1 asks the worker to stop; for codes 14
// and 27 the answer means what the code says.
using UpdateHandler = int32_t(WINAPI*)(int32_t code, const wchar_t* text);

// Records the caller provides and the library fills with texts of its own.
struct AccountRecord {
  wchar_t* User;
  wchar_t* Code;
};
struct ProductRecord {
  wchar_t* ProductCode;
  wchar_t* Version;
};
struct NewsRecord {
  wchar_t* Text;
  wchar_t* Link;
};
struct ProxyRecord {
  BYTE UseProxy;
  wchar_t* Host;
  uint16_t Port;
  BYTE UseAuthentication;
  wchar_t* User;
  wchar_t* Password;
};
// Download options, one byte each, non-zero = on.
struct DownloadOptions {
  BYTE AllLanguages;
  BYTE HelpFiles;
  BYTE Betas;
  BYTE SubmitCrashReports;
};

}  // namespace dw::update

// Settings. SetProxy's third argument holds the port in bits 0-15 and the use-authentication flag in
// bits 16-23; SetDownload's holds the four options in bytes 0-3.
#define DW_VTREFRESH_SETTINGS_EXPORTS(X)                                                                 \
  X(SetRegistryKey, BYTE, (const wchar_t* key))                                                          \
  X(GetRegistryKey, wchar_t*, ())                                                                        \
  X(SetUpdateTemporaryPath, int32_t, (const wchar_t* folder))                                            \
  X(SetUpdateHandler, int32_t, (dw::update::UpdateHandler handler))                                      \
  X(SetReplaceList, BOOL, (const wchar_t* list))                                                         \
  X(GetReplaceList, wchar_t*, ())                                                                        \
  X(SetUpdateLog, BOOL, (const wchar_t* path, BYTE enable))                                              \
  X(SetUpdateLogIntegrity, int32_t, (const wchar_t* table, int32_t limit))                               \
  X(SetRestartServices, BYTE, (BYTE flag))                                                               \
  X(GetRestartServices, BYTE, ())                                                                        \
  X(SetLanguage, BOOL, (const wchar_t* language))                                                        \
  X(GetLanguage, wchar_t*, ())                                                                           \
  X(SetAccount, BOOL, (const wchar_t* user, const wchar_t* code))                                        \
  X(GetAccount, BOOL, (dw::update::AccountRecord * account))                                             \
  X(SetProxy, BOOL,                                                                                      \
    (BYTE useProxy, const wchar_t* host, uint32_t portAndAuthentication, const wchar_t* user,            \
     const wchar_t* password))                                                                           \
  X(GetProxy, int32_t, (dw::update::ProxyRecord * proxy))                                                \
  X(SetDownload, BYTE, (uint32_t options))                                                               \
  X(GetDownload, int32_t, (dw::update::DownloadOptions * options))                                       \
  X(SetProductInfo, BOOL, (const wchar_t* productCode, const wchar_t* version))                          \
  X(GetProductInfo, BOOL, (dw::update::ProductRecord * product))                                         \
  X(GetNews, int32_t, (int32_t index, dw::update::NewsRecord * news))                                    \
  X(GetCountNews, int32_t, ())                                                                           \
  X(FreeMemUpdate, void, (void* text))                                                                   \
  X(FreeLocalString, void, (void* text))

// Operations: the synchronous ones wait for the worker, the threaded ones (Th…) answer whether the
// request was handed over and report their result as handler code 9.
#define DW_VTREFRESH_OPERATION_EXPORTS(X)                                                                \
  X(GetStatus, int64_t, (const wchar_t* url))                                                            \
  X(ThGetStatus, BYTE, (const wchar_t* url))                                                             \
  X(GetString, wchar_t*, (const wchar_t* url))                                                           \
  X(ThGetString, BYTE, (const wchar_t* url))                                                             \
  X(GetIniFile, int64_t, (const wchar_t* url, const wchar_t* file))                                      \
  X(ThGetIniFile, BYTE, (const wchar_t* url, const wchar_t* file))                                       \
  X(GetCustomUpdate, int64_t, (const wchar_t* url, BYTE help, BYTE languages))                           \
  X(ThGetCustomUpdate, BYTE, (const wchar_t* url, BYTE help, BYTE languages))                            \
  X(GetUpdate, int64_t, (const wchar_t* baseUrl))                                                        \
  X(ThGetUpdate, BYTE, (const wchar_t* baseUrl))                                                         \
  X(ThPutSuspectFile, BYTE, (const wchar_t* url, const wchar_t* fileList))                               \
  X(GetPolicy, wchar_t*, (const wchar_t* account, const wchar_t* url))                                   \
  X(ThGetPolicy, BYTE, (const wchar_t* account, const wchar_t* url))                                     \
  X(TerminateUpdateThread, BOOL, ())

// The update history: 0 (-1 for the two deleting exports) or the empty text while no log is open.
#define DW_VTREFRESH_HISTORY_EXPORTS(X)                                                                  \
  X(GetUpdateLogSize, int32_t, ())                                                                       \
  X(GetUpdateLog_AutoUpdate, int32_t, (int32_t session))                                                 \
  X(GetUpdateLog_Started, int32_t, (int32_t session))                                                    \
  X(GetUpdateLog_Finished, int32_t, (int32_t session))                                                   \
  X(GetUpdateLog_FilesCount, int32_t, (int32_t session))                                                 \
  X(GetUpdateLog_TotalSize, int32_t, (int32_t session))                                                  \
  X(GetUpdateLog_Result, int32_t, (int32_t session))                                                     \
  X(GetUpdateLog_DetailsID, int32_t, (int32_t session, int32_t last))                                    \
  X(GetUpdateLog_Details, wchar_t*, (int32_t details))                                                   \
  X(GetUpdateLog_ModulesID, int32_t, (int32_t session, int32_t last))                                    \
  X(GetUpdateLog_Modules, wchar_t*, (int32_t modules))                                                   \
  X(UpdateLog_RemoveItem, int32_t, (int32_t session))                                                    \
  X(UpdateLog_Clear, int32_t, ())

#define DW_VTREFRESH_EXPORTS(X)                                                                          \
  DW_VTREFRESH_SETTINGS_EXPORTS(X)                                                                       \
  DW_VTREFRESH_OPERATION_EXPORTS(X)                                                                      \
  DW_VTREFRESH_HISTORY_EXPORTS(X)

namespace dw::update {
DW_EXPORT_TABLE(Exports, DW_VTREFRESH_EXPORTS)
}  // namespace dw::update
