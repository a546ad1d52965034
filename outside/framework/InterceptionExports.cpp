// vtframe.dll: the interception library's exports (core.dll's names), with interception run by
// the service and its questions answered in this process by the callbacks registered here.
//
// A process that has the service load the interception core or registers an interception
// callback is a guard: from then on it connects under a name marked "_MONITOR", which is what the
// service routes its interception questions (messages 21 and 22) to.
#include <windows.h>

#include <cstdint>

#include "FrameworkApi.h"
#include "CallerText.h"
#include "ExportGuard.h"
#include "Forwarding.h"
#include "HandlerSlots.h"
#include "ServiceClient.h"
#include "WireValues.h"

using namespace dw::framework;
using dw::Command;
using dw::Argument;

extern "C" {

// Compiled against the export list: a definition that drifts from its row fails here.
DW_VTFRAME_EXPORTS(DW_EXPORT_DECLARATION)

// Has the service load core.dll and register its own callbacks there, which ask this guard.
BOOL WINAPI LoadCoreLibrary() {
  return Guarded<BOOL>(FALSE, [] {
    ServiceClient::Instance().BecomeGuard();
    return CarriedCall(Command::LoadCore, {}) ? TRUE : FALSE;
  });
}

int32_t WINAPI StartIDS() { return Guarded(0, [] { return BooleanCall(Command::StartIds, {}); }); }

// 1 also when the service leaves interception on for another guard that still uses it.
int32_t WINAPI StopIDS() { return Guarded(0, [] { return BooleanCall(Command::StopIds, {}); }); }

int32_t WINAPI CheckFileLayoutW(const wchar_t* path, int32_t reserved) {
  return Guarded(0, [&] { return BooleanCall(Command::CheckFileLayoutW, {Argument(path), DecimalText(reserved)}); });
}

// Replaces the behaviour callback (null empties the slot) and returns the pointer passed in.
BehaviorCallback WINAPI RegisterCallback(BehaviorCallback callback) {
  SetBehaviorSlot(callback);
  if (callback) ServiceClient::Instance().BecomeGuard();
  return callback;
}

// Replaces the on-execute callback (null empties the slot) and returns the pointer passed in.
OnExecCallback WINAPI RegisterOnExecCallback(OnExecCallback callback) {
  SetOnExecSlot(callback);
  if (callback) ServiceClient::Instance().BecomeGuard();
  return callback;
}

// The service asks a guard about files-monitor events as well; returns the pointer passed in.
FilesMonitorCallback WINAPI RegisterFilesMonitorCallback(FilesMonitorCallback callback) {
  SetFilesMonitorSlot(callback);
  return callback;
}

// Where the guard hears that interception stopped or started running for it again; TRUE.
BOOL WINAPI SetInterceptionNotify(HWND window, UINT message) {
  return Guarded<BOOL>(FALSE, [&] {
    ServiceClient::Instance().NotifyInterception(window, message);
    return TRUE;
  });
}

BOOL WINAPI IsInterceptionRunning() {
  return Guarded<BOOL>(FALSE, [] { return ServiceClient::Instance().InterceptionRunning() ? TRUE : FALSE; });
}

// The handler for the progress of update jobs the service runs for this process: 1 when set,
// 0 when null was given (the handler then stays as it was), as the update library has it.
int32_t WINAPI SetUpdateHandler(UpdateHandler handler) {
  if (!handler) return 0;
  SetUpdateHandlerSlot(handler);
  return 1;
}

}  // extern "C"
