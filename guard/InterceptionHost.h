// Starting and stopping interception for the session. Only one guard process per session namespace
// intercepts: the one that owns the mutex "vantrel_ids". Used on the main thread only.
#pragma once

#include "Handle.h"

namespace dw::guard {

class TInterceptionHost {
 public:
  // True when interception runs in (or, through the service, for) this guard afterwards.
  bool StartInterception();
  // True when interception no longer runs afterwards.
  bool StopInterception();
  bool Running() const { return running_; }

 private:
  ScopedHandle mutex_;
  bool running_ = false;
};

}  // namespace dw::guard
