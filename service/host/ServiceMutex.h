// The service's named mutex, "Global\" + lower-case(service name + "_service"), by which other
// programs see that the service runs. It only tells them: nothing the service does depends on it,
// so a program that made the name first or holds it can neither keep the service from starting
// nor stop it.
#pragma once

#include <windows.h>

#include <string>

#include "Handle.h"

namespace dw::service {

// How long the start waits for a mutex of that name that was already there and whose owner the
// service trusts (an instance of the service that is still ending); a foreign one is not waited for.
inline constexpr DWORD kTrustedMutexWaitMs = 3000;

// The decision for a name that was there before the service: how long to wait for the mutex
// (kTrustedMutexWaitMs, or 0 when ownerSid is not SYSTEM, the Administrators or serviceSid).
DWORD ExistingMutexWaitMs(const std::wstring& ownerSid, const std::wstring& serviceSid);

class TServiceMutex {
 public:
  // Makes the mutex with the suite's access list (others may only open it and wait) and owns it.
  // A mutex that was there before is owned when it comes free within its wait; otherwise the
  // service runs without owning it (and lets go of a foreign one at once). Returns whether the
  // service owns it.
  bool Acquire(const std::wstring& name);
  // Lets go of the mutex; on the thread that acquired it.
  void Release();
  bool Owned() const { return owned_; }

 private:
  ScopedHandle mutex_;
  bool owned_ = false;
};

}  // namespace dw::service
