// Public interface of vtframe.dll, the client library of the user programs: registry values as the
// suite stores them, the service's pipe, and the engine, quarantine and interception exports carried
// out inside the service (with the signatures of engine.dll, quarantine.dll and core.dll).
//
// Error contract: no export lets an exception out; a failure answers FALSE, 0, -1 or the empty text
// as the library whose call it carries would. Texts it hands out are given back with
// FreeMemPWideChar, FreeLocalString or FreeMemQuarantine (one call under three names).
//
// Callbacks: the library hands every service message that concerns this process to the callback
// registered for it and returns the callback's result to the service. Callbacks run on the
// library's message thread, while the thread that made the request (a scan, say) waits for its
// reply; a callback that shows a window marshals as it needs. A callback may call the library again:
// that call is served through the service when no other request of this process is under way, and
// otherwise fails at once (registry calls then use the registry directly,
// GetProcessFilenameFromService looks the process up itself).
#pragma once

#include <windows.h>

#include <cstdint>

#include "CoreApi.h"
#include "EngineApi.h"
#include "ExportList.h"
#include "VtRefreshApi.h"

namespace dw::framework {

using dw::core::BehaviorCallback;
using dw::core::OnExecCallback;
using dw::engine::InfectionHandler;
using dw::engine::MessageHandler;
using dw::update::UpdateHandler;
// A change seen by the service's files monitor: its event id and the file.
using FilesMonitorCallback = int32_t(WINAPI*)(uint8_t event, const wchar_t* path);

}  // namespace dw::framework

// Registry values: binary values under HKEY_LOCAL_MACHINE masked with the machine key, and plain
// strings, deletion and the list of a key's values under a predefined root given by its number
// (0x80000000 HKEY_CLASSES_ROOT to 0x80000005 HKEY_CURRENT_CONFIG; any other answers empty or FALSE).
#define DW_VTFRAME_REGISTRY_EXPORTS(X)                                                                   \
  X(ReadBinaryKey, wchar_t*, (const wchar_t* key, const wchar_t* name))                                  \
  X(WriteBinaryKey, BOOL, (const wchar_t* key, const wchar_t* name, const wchar_t* text))                \
  X(ReadStringKey, wchar_t*, (uint32_t root, const wchar_t* key, const wchar_t* name))                   \
  X(WriteStringKey, BOOL, (uint32_t root, const wchar_t* key, const wchar_t* name, const wchar_t* text)) \
  X(DeleteRegistryKey, BOOL, (uint32_t root, const wchar_t* key, const wchar_t* name))                   \
  X(ListRegistryKeys, wchar_t*, (uint32_t root, const wchar_t* key))                                     \
  X(FreeMemPWideChar, void, (void* text))

// IsPipeReady: TRUE when the service's pipe took this process as a client.
// InitializeClientPipe: (guard, reserved): connects now, as a guard when `guard` is non-zero.
// GetProcessFilenameFromService: the executable of a process, asked of the service.
#define DW_VTFRAME_SERVICE_EXPORTS(X)                                                                    \
  X(IsPipeReady, BOOL, ())                                                                               \
  X(InitializeClientPipe, BOOL, (int32_t guard, int32_t reserved))                                       \
  X(GetProcessFilenameFromService, wchar_t*, (DWORD processId))                                          \
  X(GetApplicationsList, wchar_t*, ())                                                                   \
  X(GetUpdateStatus, int32_t, ())                                                                        \
  X(RestartService, BOOL, ())                                                                            \
  X(StopFrameworkService, BOOL, ())                                                                      \
  X(SetUpdateHandler, int32_t, (dw::update::UpdateHandler handler))

// The core's exports carried out in the service, after LoadCoreLibrary had it load the core.
// SetInterceptionNotify: (window, message) posts the message (parameters 0) to the window whenever
// interception that this process started through the service starts or stops running (its
// connection ended, or was made again and interception restarted); IsInterceptionRunning tells
// which.
#define DW_VTFRAME_INTERCEPTION_EXPORTS(X)                                                               \
  X(LoadCoreLibrary, BOOL, ())                                                                           \
  X(StartIDS, int32_t, ())                                                                               \
  X(StopIDS, int32_t, ())                                                                                \
  X(CheckFileLayoutW, int32_t, (const wchar_t* path, int32_t reserved))                                  \
  X(RegisterCallback, dw::core::BehaviorCallback, (dw::core::BehaviorCallback callback))                \
  X(RegisterOnExecCallback, dw::core::OnExecCallback, (dw::core::OnExecCallback callback))              \
  X(RegisterFilesMonitorCallback, dw::framework::FilesMonitorCallback,                                   \
    (dw::framework::FilesMonitorCallback callback))                                                      \
  X(SetInterceptionNotify, BOOL, (HWND window, UINT message))                                            \
  X(IsInterceptionRunning, BOOL, ())

// ReLoadSignatureDatabase: the engine's LoadSignatureDatabase under the client library's name.
#define DW_VTFRAME_EXPORTS(X)                                                                            \
  DW_VTFRAME_REGISTRY_EXPORTS(X)                                                                         \
  DW_VTFRAME_SERVICE_EXPORTS(X)                                                                          \
  DW_VTFRAME_INTERCEPTION_EXPORTS(X)                                                                     \
  DW_ENGINE_SCAN_EXPORTS(X)                                                                              \
  X(ReLoadSignatureDatabase, int32_t, ())                                                                \
  DW_QUARANTINE_STORE_EXPORTS(X)                                                                         \
  DW_QUARANTINE_LOG_EXPORTS(X)

namespace dw::framework {
DW_EXPORT_TABLE(Exports, DW_VTFRAME_EXPORTS)
}  // namespace dw::framework
