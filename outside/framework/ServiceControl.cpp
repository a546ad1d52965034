// vtframe.dll: service stop and restart; see ServiceControl.h.
#include "ServiceControl.h"

#include <windows.h>

#include "Handle.h"

namespace dw::framework {
namespace {

// Stops or restarts a named Windows service and blocks the caller until its status shows the
// result. Both entry points open the service control manager, then the service, and share one stop
// step. A restart goes on to the start only once that step has seen the service stopped.
constexpr DWORD kPollMs = 200;

// A failed query gives 0, which is no SERVICE_ state, so WaitForState can give up on it at once.
DWORD CurrentState(SC_HANDLE service) {
  SERVICE_STATUS status{};
  return QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
}

bool WaitForState(SC_HANDLE service, DWORD wanted) {
  const DWORD started = GetTickCount();
  for (;;) {
    const DWORD state = CurrentState(service);
    if (state == wanted) return true;
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 it
    // gives 0x200, or 512 ms.
    if (state == 0 || GetTickCount() - started >= kServiceStateWaitMs) return false;
    Sleep(kPollMs);
  }
}

ScopedServiceHandle OpenForControl(SC_HANDLE manager, const std::wstring& serviceName) {
  return ScopedServiceHandle(
      OpenServiceW(manager, serviceName.c_str(), SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS));
}

bool Stop(SC_HANDLE service) {
  const DWORD state = CurrentState(service);
  if (state == SERVICE_STOPPED) return true;
  if (state != SERVICE_STOP_PENDING) {
    SERVICE_STATUS status{};
    // A refused stop request is no failure if the service has begun stopping since its state was
    // read.
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status) && CurrentState(service) != SERVICE_STOP_PENDING) {
      return false;
    }
  }
  return WaitForState(service, SERVICE_STOPPED);
}

}  // namespace

bool StopServiceAndWait(const std::wstring& serviceName) {
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return false;
  ScopedServiceHandle service = OpenForControl(manager.Get(), serviceName);
  return service && Stop(service.Get());
}

bool RestartServiceAndWait(const std::wstring& serviceName) {
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return false;
  ScopedServiceHandle service = OpenForControl(manager.Get(), serviceName);
  if (!service || !Stop(service.Get())) return false;
  if (!StartServiceW(service.Get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) return false;
  return WaitForState(service.Get(), SERVICE_RUNNING);
}

}  // namespace dw::framework
