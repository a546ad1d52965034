// The guard's start-up switch "/D=<seconds>" or "/DELAY=<seconds>": at log-on the guard may start
// before the service; it then waits until the service reports its pipe running, or the seconds pass.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "Handle.h"

namespace dw::guard {

// The seconds of the first argument whose part before "=" (trimmed, any case) is "/D" or "/DELAY";
// no value when no argument is such a switch. A value that is no number waits 0 seconds.
std::optional<DWORD> DelaySeconds(const std::vector<std::wstring>& arguments);

// The start-up wait, kept by the main thread's message loop rather than by a thread of its own
// (a thread costs Wine about a megabyte for good, even once it has ended). It waits as the switch
// asks (only on the NT family and while the service is not running), then posts the deferred
// start-up message to the guard's window; messages are handled meanwhile, as they would be
// beside a start-up thread.
class TStartUpWait {
 public:
  TStartUpWait() = default;
  TStartUpWait(const TStartUpWait&) = delete;
  TStartUpWait& operator=(const TStartUpWait&) = delete;

  // Begins the wait; without one the deferred start-up is posted at once.
  void Begin(HWND guardWindow, const std::vector<std::wstring>& arguments);
  // What the message loop waits on beside its messages: the service's activation event and the
  // timer; none once the wait is over.
  DWORD Count() const { return waiting_ ? 2 : 0; }
  const HANDLE* Handles() const { return handles_; }
  // One of them was signalled: the wait ends and the deferred start-up is posted.
  void Finish();

 private:
  HWND guardWindow_ = nullptr;
  ScopedHandle activated_;
  ScopedHandle timer_;
  HANDLE handles_[2] = {};
  bool waiting_ = false;
};

}  // namespace dw::guard
