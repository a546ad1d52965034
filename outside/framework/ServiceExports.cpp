// vtframe.dll: the exports about the service itself: its pipe, process names, the restart list
// of an update and stopping or restarting the service.
#include <windows.h>

#include <cstdint>

#include "FileSystem.h"
#include "FrameworkApi.h"
#include "CallerText.h"
#include "ExportGuard.h"
#include "OsUnit.h"
#include "RestartList.h"
#include "ServiceClient.h"
#include "ServiceControl.h"
#include "WireValues.h"

using namespace dw::framework;
using dw::Command;
using dw::NewCallerText;

extern "C" {

// Compiled against the export list: a definition that drifts from its row fails here.
DW_VTFRAME_EXPORTS(DW_EXPORT_DECLARATION)

// TRUE when the service's pipe took this process as a client: the library connects on the first
// call and keeps the connection for every later request.
BOOL WINAPI IsPipeReady() {
  return Guarded<BOOL>(FALSE, [] { return ServiceClient::Instance().Connect() ? TRUE : FALSE; });
}

// (guard, reserved): connects to the service now, as a guard when `guard` is non-zero or this
// process already registered an interception callback; the guard's start-up calls it with 0, 0
// once the service is up and becomes a guard when it registers its callbacks. TRUE when connected.
BOOL WINAPI InitializeClientPipe(int32_t guard, int32_t /*reserved*/) {
  return Guarded<BOOL>(FALSE, [&] {
    if (guard != 0) ServiceClient::Instance().BecomeGuard();
    return ServiceClient::Instance().Connect() ? TRUE : FALSE;
  });
}

// The executable of a process, asked of the service (which may open processes this user cannot);
// looked up here when the service cannot answer, which includes calls from a callback while
// another request of this process is under way. Released with FreeLocalString.
wchar_t* WINAPI GetProcessFilenameFromService(DWORD processId) {
  return Guarded<wchar_t*>(nullptr, [&] {
    const auto reply = ServiceClient::Instance().Request(Command::ProcessFilename, {DecimalText(processId)});
    return NewCallerText(reply && !reply->empty() ? *reply : dw::GetProcessFilename(processId));
  });
}

// Released with FreeLocalString.
wchar_t* WINAPI GetApplicationsList() {
  return Guarded<wchar_t*>(nullptr, [] { return NewCallerText(RestartList(dw::LinkedModuleFolder())); });
}

int32_t WINAPI GetUpdateStatus() { return Guarded(0, [] { return UpdateStatus(dw::LinkedModuleFolder()); }); }

// The connection goes first, so the stopping service does not wait for this client to leave.
BOOL WINAPI RestartService() {
  return Guarded<BOOL>(FALSE, [] {
    ServiceClient::Instance().Disconnect();
    return RestartServiceAndWait(kServiceName) ? TRUE : FALSE;
  });
}

BOOL WINAPI StopFrameworkService() {
  return Guarded<BOOL>(FALSE, [] {
    ServiceClient::Instance().Disconnect();
    return StopServiceAndWait(kServiceName) ? TRUE : FALSE;
  });
}

}  // extern "C"
