// The guard's start-up switch "/D=<seconds>" or "/DELAY=<seconds>": at log-on the guard may start
// before the service; it then waits until the service reports its pipe running, or the seconds pass.
// Whether the service runs is asked of the service control manager, never told by a named object
// that another program could make first or hold.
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

// What one wake of the start-up wait leads to.
enum class WaitStep {
  GoOn,               // keep waiting
  End,                // the service runs, its activation came, or the time is up
  IgnoreActivation,   // the activation event is set although the service is known not to run:
                      // somebody else set it; it is no longer waited on (the state still is)
};

// The decision for one wake. serviceState is the service's state as the service control manager
// reports it (0 when there is no such service or it cannot be asked): only the service can set
// that, whereas the named activation event could have been set by any program.
WaitStep StepAfterWake(bool timeUp, bool activationSet, DWORD serviceState);

// The service whose state the wait asks the service control manager for.
inline constexpr wchar_t kServiceName[] = L"vtDialWard";
// How often the wait asks for the service's state, so that it ends when the service runs even
// when the activation event was taken by another program or could not be made.
inline constexpr LONG kServicePollMs = 500;

// The start-up wait, kept by the main thread's message loop rather than by a thread of its own
// (a thread costs Wine about a megabyte for good, even once it has ended). It waits as the switch
// asks (only on the NT family and while the service control manager does not report the service
// started), then posts the deferred start-up message to the guard's window; messages are handled
// meanwhile, as they would be beside a start-up thread.
class TStartUpWait {
 public:
  TStartUpWait() = default;
  TStartUpWait(const TStartUpWait&) = delete;
  TStartUpWait& operator=(const TStartUpWait&) = delete;

  // Begins the wait; without one the deferred start-up is posted at once.
  void Begin(HWND guardWindow, const std::vector<std::wstring>& arguments);
  // What the message loop waits on beside its messages: the deadline, the state poll's timer and,
  // when it could be made, the service's activation event; none once the wait is over.
  DWORD Count() const { return waiting_ ? count_ : 0; }
  const HANDLE* Handles() const { return handles_; }
  // One of them was signalled: decides with StepAfterWake; at its end the deferred start-up is
  // posted.
  void Signalled();

 private:
  void Finish();

  HWND guardWindow_ = nullptr;
  ScopedHandle deadline_;
  ScopedHandle poll_;
  ScopedHandle activated_;
  HANDLE handles_[3] = {};
  DWORD count_ = 0;
  bool waiting_ = false;
};

}  // namespace dw::guard
