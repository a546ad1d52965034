// Restarts a Windows service that owns the mutex lower-case(<service name> + "_service") while it
// runs: stop it, wait until its process has let go of that mutex, then start it again.
#pragma once

#include <windows.h>

#include <string>

namespace dw::swap {

enum class RestartOutcome {
  Restarted,       // stopped, and the start request was accepted
  NotRunning,      // no such service, no access, or it was not running: left as it was
  NoMutex,         // the service's mutex cannot be opened: left running
  StopRefused,     // the stop request was not accepted: left running
  StillStopping,   // the mutex stayed owned, or the service did not stop in time: not started again
  StartRefused,    // stopped, but the start request was not accepted
};

inline constexpr DWORD kMutexWaitMs = 10000;
inline constexpr DWORD kStatePollMs = 250;
inline constexpr int kStatePolls = 41;

RestartOutcome RestartService(const std::wstring& serviceName);

}  // namespace dw::swap
