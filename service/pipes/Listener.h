// `TListener`: serves one pipe name. It keeps three idle instances waiting for clients (refilled as
// soon as a client connects), pairs the pipes of each client into a connection, starts the
// connection's handler, and at the end of the service (when the service's own unnamed stop signal
// is set) closes every connection. What one client can hold is bounded: a silent instance is
// dropped after
// kRoleNameWaitMs, half a pair after kPairWaitMs; one process has at most kMaxNamingPerProcess
// instances that have not named themselves yet, kMaxPendingPerProcess half pairs and
// kMaxConnectionsPerProcess complete connections, and what it opens beyond these is closed without
// a reply. The suite's programs hold one or two connections each, so no process of the suite meets
// these caps; one process can hold at most 2 * 4 + 4 + 8 = 20 of the kPipeInstances instances, so
// that others still find free ones. Where the system cannot tell the client's process (before
// Vista) the caps on naming and complete connections do not apply, and all such clients share the
// caps on half pairs as one process. When the system refuses further instances the pool is filled
// again later.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ClientConnection.h"
#include "Handle.h"

namespace dw::service {

inline constexpr size_t kIdleTarget = 3;
inline constexpr DWORD kPairWaitMs = 10000;
inline constexpr size_t kMaxPendingPerProcess = 4;
inline constexpr size_t kMaxNamingPerProcess = 8;
inline constexpr size_t kMaxConnectionsPerProcess = 4;
// Instances of the pipe name: the most the system allows, so that many processes fit.
inline constexpr DWORD kPipeInstances = PIPE_UNLIMITED_INSTANCES;
inline constexpr DWORD kPoolRetryMs = 1000;

class TListener : public std::enable_shared_from_this<TListener> {
 public:
  // Starts the listener thread for "\\.\PIPE\" + serverPipe; the listener lives until that thread
  // has ended. Null when the thread cannot be started.
  static std::shared_ptr<TListener> Create(const std::wstring& serverPipe, const std::wstring& serviceName);
  ~TListener();

  HANDLE Thread() const { return thread_.Get(); }
  // Set once the listener thread runs with its idle pool filled (or has given up filling it).
  HANDLE Running() const { return running_.Get(); }
  // True once the listener has ended, also when another process held the pipe name first.
  bool Terminated() const;
  size_t IdleCount() const;

 private:
  TListener(std::wstring serverPipe, std::wstring serviceName);
  static DWORD WINAPI ListenerThread(void* parameter);
  static DWORD WINAPI WaitingThread(void* parameter);
  void Execute();
  void FillPool();
  // The instance no longer waits idle; with `refill` the pool is topped up at once.
  void LeaveIdle(const TPipeInstance* instance, bool refill);
  // Counts an instance of the process that has connected and not named itself yet; false (and not
  // counted) when the process already has kMaxNamingPerProcess of them. Process 0 is not counted.
  bool BeginNaming(DWORD processId);
  void EndNaming(DWORD processId);
  // Runs on the waiting thread of an instance whose client has named itself.
  void HandOver(std::unique_ptr<TPipeInstance> instance);
  void DropExpiredPending();  // under lock_; also the half pairs whose client has gone
  void Finish();

  std::wstring serverPipe_;
  std::wstring serviceName_;
  ScopedHandle thread_;
  ScopedHandle running_;
  ScopedHandle stop_;  // set at the end: waiting instances give up
  mutable std::mutex lock_;
  bool terminated_ = false;
  bool createdFirst_ = false;
  std::vector<const TPipeInstance*> idle_;  // instances whose waiting thread runs (not owned)
  struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
  };
  // Half pairs by client name and process id, with the tick of their first pipe.
  struct Pending {
    std::shared_ptr<TClientConnection> connection;
    DWORD processId = 0;
    ULONGLONG since = 0;
  };
  std::map<std::wstring, Pending, NoCase> pending_;
  std::map<DWORD, size_t> naming_;  // instances being named, by process
};

// Closes a client: monitors are left alone (true). Otherwise the client's own start of
// interception is let go of (which stops nothing that a monitor holds), the client is asked to close (message 27) and its handler gets 5 seconds
// to end; true when it did. An index outside `ClientsList` gives true.
bool TerminateConnection(int index);
// Stops interception for every monitor, then closes the other clients from the last to the first.
bool ShutDown();

// Hooks for stopping interception at the end of the service (the core's StopIDS when the core is
// loaded), and for letting go of one client's own start when that client is closed.
void SetStopInterception(bool (*stopInterception)(), bool (*releaseInterception)(TClientConnection&));

}  // namespace dw::service
