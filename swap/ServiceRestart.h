// Restarts a Windows service: stop it, wait until the service control manager reports it stopped
// and (for a service in a process of its own) its process has ended, then start it again. Only
// what the manager reports decides: a named object, which any program could make or hold, never
// keeps the service from coming back.
#pragma once

#include <windows.h>

#include <string>

namespace dw::swap {

enum class RestartOutcome {
  Restarted,       // stopped, and the start request was accepted
  NotRunning,      // no such service, no access, or it was not running: left as it was
  StopRefused,     // the stop request was not accepted: left running
  StillStopping,   // the service did not stop, or its process did not end, in time: not started again
  StartRefused,    // stopped, but the start request was not accepted
};

// How long a service may take from the stop request until its process has ended or the manager
// reports it stopped.
inline constexpr DWORD kStopWaitMs = 10000;
inline constexpr DWORD kStatePollMs = 250;
inline constexpr int kStatePolls = 41;

// Whether a service of this type (SERVICE_STATUS_PROCESS::dwServiceType) has a process of its own,
// whose end tells that it let go of everything it held; a shared process outlives its services.
bool HasOwnProcess(DWORD serviceType);

RestartOutcome RestartService(const std::wstring& serviceName);

}  // namespace dw::swap
