// Restarting a service through the service control manager; see ServiceRestart.h.
#include "ServiceRestart.h"

#include "Handle.h"
#include "ServiceManager.h"

namespace dw::swap {
namespace {

// Polls the service's state while it is `pending`; the state it settled in (0 when unknown).
DWORD StateAfter(TServiceManager& service, DWORD pending) {
  DWORD state = service.State();
  for (int i = 0; i < kStatePolls && state == pending; ++i) {
    Sleep(kStatePollMs);
    state = service.State();
  }
  return state;
}

// The process of a running own-process service, opened to wait for its end; none for a shared
// process or when it cannot be opened (then the manager's state alone decides). The status is read
// again once the process is open, so that the handle cannot be to a process that took over the
// number of one that had just ended.
ScopedHandle OpenServiceProcess(TServiceManager& service) {
  SERVICE_STATUS_PROCESS before{};
  if (!service.StatusProcess(before) || before.dwCurrentState != SERVICE_RUNNING || before.dwProcessId == 0 ||
      !HasOwnProcess(before.dwServiceType)) {
    return {};
  }
  ScopedHandle process(OpenProcess(SYNCHRONIZE, FALSE, before.dwProcessId));
  SERVICE_STATUS_PROCESS after{};
  if (!process || !service.StatusProcess(after) || after.dwProcessId != before.dwProcessId) return {};
  return process;
}

// Waits up to kStopWaitMs for the service's process to end or the manager to report it stopped.
bool StopsWithinBound(TServiceManager& service, HANDLE process) {
  const ULONGLONG deadline = GetTickCount64() + kStopWaitMs;
  for (;;) {
    if (process) {
      if (WaitForSingleObject(process, kStatePollMs) == WAIT_OBJECT_0) return true;
    } else {
      Sleep(kStatePollMs);
    }
    if (service.State() == SERVICE_STOPPED) return true;
    if (GetTickCount64() >= deadline) return false;
  }
}

}  // namespace

bool HasOwnProcess(DWORD serviceType) { return (serviceType & SERVICE_WIN32) == SERVICE_WIN32_OWN_PROCESS; }

RestartOutcome RestartService(const std::wstring& serviceName) {
  TServiceManager service;
  if (!service.Connect(L".", L"", SC_MANAGER_ALL_ACCESS) || !service.OpenServiceConnection(serviceName) ||
      service.State() != SERVICE_RUNNING) {
    return RestartOutcome::NotRunning;
  }
  const ScopedHandle process = OpenServiceProcess(service);
  if (!service.Stop()) return RestartOutcome::StopRefused;

  // Whether the stop request's answer already said stop-pending does not matter: a service that
  // handles the request on a thread of its own may still say running then.
  if (!StopsWithinBound(service, process.Get())) return RestartOutcome::StillStopping;
  if (StateAfter(service, SERVICE_STOP_PENDING) != SERVICE_STOPPED) return RestartOutcome::StillStopping;
  // A service that reported itself stopped may still be ending its process, which holds its pipe
  // names and files until it is gone; the new instance must not meet them.
  if (process && WaitForSingleObject(process.Get(), kStatePolls * kStatePollMs) != WAIT_OBJECT_0) {
    return RestartOutcome::StillStopping;
  }
  if (!service.Start()) return RestartOutcome::StartRefused;
  StateAfter(service, SERVICE_START_PENDING);
  return RestartOutcome::Restarted;
}

}  // namespace dw::swap
