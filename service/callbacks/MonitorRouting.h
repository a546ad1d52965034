// Which monitor (a guard's connection) is asked about an event: the one in the session of the
// process concerned, else the one of the first active session with a monitor, else the first
// monitor at all. Sessions are asked through an interface, so that several can be tried in tests.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "pipes/ClientConnection.h"

namespace dw::service {

class TSessionSource {
 public:
  struct Session {
    DWORD Id;
    bool Active;
  };
  virtual ~TSessionSource() = default;
  // The sessions of the local server in enumeration order; empty when they cannot be listed.
  virtual std::vector<Session> Sessions() = 0;
  // The session of a process; false when unknown.
  virtual bool SessionOfProcess(DWORD processId, DWORD& session) = 0;
};

// The system's sessions (the default).
std::unique_ptr<TSessionSource> SystemSessions();
void SetSessionSource(std::unique_ptr<TSessionSource> source);

using Monitor = std::shared_ptr<TClientConnection>;

Monitor GetConnectedMonitor(bool withIds, DWORD session);
Monitor GetActiveMonitor(bool withIds);
int GetMonitorsCount(bool withIds);
Monitor GetSessionMonitor(DWORD processId, bool withIds);
Monitor GetMonitor(DWORD processId, bool withIds);

}  // namespace dw::service
