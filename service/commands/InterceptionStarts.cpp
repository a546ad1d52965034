// Counting the monitors' starts of interception; see InterceptionStarts.h.
#include "InterceptionStarts.h"

#include <atomic>
#include <mutex>

namespace dw::service {
namespace {

// Serialises starts and stops, so that a stop never overtakes the start before it.
std::mutex gLock;
// Read without the lock by the questions, which may arrive while a start is injecting.
std::atomic<int> gStarts{0};

}  // namespace

bool HoldInterceptionStart(TClientConnection& monitor, const std::function<bool()>& start) {
  std::lock_guard guard(gLock);
  if (!monitor.IDSStarted.exchange(true)) ++gStarts;
  return start();
}

bool ReleaseInterceptionStart(TClientConnection& client, const std::function<bool()>& stop) {
  std::lock_guard guard(gLock);
  if (!client.IDSStarted || !client.IsMonitor()) return false;
  client.IDSStarted = false;
  if (--gStarts > 0) return true;
  gStarts = 0;
  return stop();
}

bool AnyInterceptionStart() { return gStarts.load() > 0; }

}  // namespace dw::service
