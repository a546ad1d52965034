// Choosing the monitor asked about an event; see MonitorRouting.h.
#include "MonitorRouting.h"

#include <mutex>

#include "pipes/ClientsList.h"
#include "Sessions.h"

namespace dw::service {
namespace {

// Picks the client connection that is asked about an event, by matching the sessions from a
// replaceable source against a snapshot of the client list. GetMonitor tries GetSessionMonitor
// first and falls back to GetActiveMonitor, which ignores sessions. The results are shared
// pointers, so a chosen connection object outlives its removal from the list. The source pointer
// is the shared state here, guarded by gSourceLock.
class SystemSessionSource : public TSessionSource {
 public:
  std::vector<Session> Sessions() override {
    std::vector<SessionRecord> records;
    std::vector<Session> sessions;
    if (!EnumerateSessions(records)) return sessions;
    for (const auto& record : records) sessions.push_back({record.sessionId, record.state == WTSActive});
    return sessions;
  }
  bool SessionOfProcess(DWORD processId, DWORD& session) override { return ProcessSessionId(processId, session); }
};

std::mutex gSourceLock;
std::shared_ptr<TSessionSource> gSource = SystemSessions();

// Hands out a copy of the pointer, so the lock is free again before the sessions are queried, and
// a source replaced meanwhile lives on until its last caller is done.
std::shared_ptr<TSessionSource> Source() {
  std::lock_guard guard(gSourceLock);
  return gSource;
}

bool Counts(const TClientConnection& connection, bool withIds) {
  return connection.IsMonitor() && (!withIds || connection.IDSStarted);
}

}  // namespace

std::unique_ptr<TSessionSource> SystemSessions() { return std::make_unique<SystemSessionSource>(); }

void SetSessionSource(std::unique_ptr<TSessionSource> source) {
  std::lock_guard guard(gSourceLock);
  gSource = std::move(source);
}

Monitor GetConnectedMonitor(bool withIds, DWORD session) {
  for (const auto& connection : ClientsList().Snapshot()) {
    if (Counts(*connection, withIds) && connection->Identified && connection->FSessionID == session) return connection;
  }
  return nullptr;
}

Monitor GetActiveMonitor(bool withIds) {
  for (const auto& connection : ClientsList().Snapshot()) {
    if (Counts(*connection, withIds)) return connection;
  }
  return nullptr;
}

int GetMonitorsCount(bool withIds) {
  int count = 0;
  for (const auto& connection : ClientsList().Snapshot()) count += Counts(*connection, withIds) ? 1 : 0;
  return count;
}

Monitor GetSessionMonitor(DWORD processId, bool withIds) {
  const auto source = Source();
  const auto sessions = source->Sessions();
  if (sessions.empty()) return nullptr;
  DWORD own = 0;
  const bool known = processId != 0 && source->SessionOfProcess(processId, own);
  Monitor remembered;
  for (const auto& session : sessions) {
    if (!session.Active) continue;
    Monitor monitor = GetConnectedMonitor(withIds, session.Id);
    if (!monitor) continue;
    // Kept as second choice while the loop looks for the process's own session. With monitors in
    // active sessions 1 and 2 and a process of session 2, session 1 is remembered and the monitor
    // of 2 returned; if the process's session is unknown, the loop runs out and 1 answers.
    if (!remembered) remembered = monitor;
    if (processId == 0 || (known && session.Id == own)) return monitor;
  }
  return remembered;
}

Monitor GetMonitor(DWORD processId, bool withIds) {
  if (Monitor monitor = GetSessionMonitor(processId, withIds)) return monitor;
  return GetActiveMonitor(withIds);
}

}  // namespace dw::service
