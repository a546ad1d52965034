// Restarting a service through the service control manager; see ServiceRestart.h.
#include "ServiceRestart.h"

#include "Handle.h"
#include "ServiceManager.h"
#include "mutex_global.h"

namespace dw::swap {
namespace {

std::wstring LowerText(std::wstring text) {
  if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// Polls the service's state while it is `pending`; the state it settled in (0 when unknown).
DWORD StateAfter(TServiceManager& service, DWORD pending) {
  DWORD state = service.State();
  for (int i = 0; i < kStatePolls && state == pending; ++i) {
    Sleep(kStatePollMs);
    state = service.State();
  }
  return state;
}

}  // namespace

RestartOutcome RestartService(const std::wstring& serviceName) {
  TServiceManager service;
  if (!service.Connect(L".", L"", SC_MANAGER_ALL_ACCESS) || !service.OpenServiceConnection(serviceName) ||
      service.State() != SERVICE_RUNNING) {
    return RestartOutcome::NotRunning;
  }
  // "Global\" + name, else the plain name (on Windows 95, 98 and Me only the plain name).
  ScopedHandle mutex = OpenGlobalMutex(LowerText(serviceName + L"_service"));
  if (!mutex) return RestartOutcome::NoMutex;
  if (!service.Stop()) return RestartOutcome::StopRefused;

  // The service lets go of its mutex when it ends, or the system does for it when its process
  // ends. Whether the stop request's answer already said stop-pending does not matter: a service
  // that handles the request on a thread of its own may still say running then.
  const DWORD acquired = WaitForSingleObject(mutex.Get(), kMutexWaitMs);
  if (acquired != WAIT_OBJECT_0 && acquired != WAIT_ABANDONED) return RestartOutcome::StillStopping;
  ReleaseMutex(mutex.Get());
  if (StateAfter(service, SERVICE_STOP_PENDING) != SERVICE_STOPPED) return RestartOutcome::StillStopping;
  if (!service.Start()) return RestartOutcome::StartRefused;
  StateAfter(service, SERVICE_START_PENDING);
  return RestartOutcome::Restarted;
}

}  // namespace dw::swap
