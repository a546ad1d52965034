// Starting and stopping interception for the session. Only one guard process per session namespace
// intercepts: the one that owns the mutex "vantrel_ids". Used on the main thread only.
//
// Through the service, interception runs for as long as the guard's connection holds its start.
// When that connection ends (the service stopped or restarted) the framework library connects
// again and starts interception again on its own; meanwhile the guard still owns the mutex and
// wants interception, but interception does not run. The library tells the guard's window of each
// change, and Protecting() says what runs now.
#pragma once

#include <windows.h>

#include "Handle.h"

namespace dw::guard {

class TInterceptionHost {
 public:
  // Where the framework library posts `message` when interception stops or starts running for
  // this guard through the service; nothing happens with the core library itself.
  void WatchService(HWND window, UINT message);
  // The library posted its message: reads again whether interception runs through the service.
  void ServiceChanged();

  // True when interception runs in (or, through the service, for) this guard afterwards.
  bool StartInterception();
  // True when interception no longer runs afterwards.
  bool StopInterception();
  // Whether this guard started interception (and still owns the mutex).
  bool Running() const { return running_; }
  // Whether interception runs now: started, and, through the service, held by a live connection.
  bool Protecting() const { return running_ && serviceRunning_; }

 private:
  bool ServiceRunsInterception() const;

  ScopedHandle mutex_;
  bool running_ = false;
  bool serviceRunning_ = true;  // with the core library in this process, interception runs once started
};

}  // namespace dw::guard
