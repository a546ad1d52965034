// Starting and stopping interception; see InterceptionHost.h.
#include "InterceptionHost.h"

#include "GuardLibraries.h"
#include "GuardMessages.h"

namespace dw::guard {

bool TInterceptionHost::StartInterception() {
  if (mutex_) return running_;
  ScopedHandle mutex(CreateMutexW(nullptr, FALSE, kInterceptionMutex));
  if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS || running_) return false;  // another guard intercepts
  const DWORD taken = WaitForSingleObject(mutex.Get(), INFINITE);
  if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) return false;
  mutex_ = std::move(mutex);
  running_ = InterceptionLibrary::Instance().StartIDS();
  if (!running_) {
    // Not intercepting: the next guard (or a retry through message 1067) may take over.
    ReleaseMutex(mutex_.Get());
    mutex_.Reset();
  }
  return running_;
}

bool TInterceptionHost::StopInterception() {
  if (!running_) return true;
  if (InterceptionLibrary::Instance().StopIDS()) {
    ReleaseMutex(mutex_.Get());
    mutex_.Reset();
    running_ = false;
  }
  return !running_;
}

}  // namespace dw::guard
