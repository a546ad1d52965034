// Starting and stopping interception; see InterceptionHost.h.
#include "InterceptionHost.h"

#include "BindProc.h"
#include "FrameworkApi.h"
#include "GuardLibraries.h"
#include "GuardMessages.h"

namespace dw::guard {

namespace {

template <typename Function>
Function FrameworkExport(const char* name) {
  if (!InterceptionLibrary::Instance().FromFramework()) return nullptr;
  return BindProc<Function>(FrameworkLibrary::Instance().Module(), name);
}

}  // namespace

void TInterceptionHost::WatchService(HWND window, UINT message) {
  if (const auto notify = FrameworkExport<framework::SetInterceptionNotifyFn>("SetInterceptionNotify")) {
    notify(window, message);
  }
}

bool TInterceptionHost::ServiceRunsInterception() const {
  const auto running = FrameworkExport<framework::IsInterceptionRunningFn>("IsInterceptionRunning");
  // A library without the export cannot tell: interception is taken to run while it is started.
  return !running || running() != FALSE;
}

void TInterceptionHost::ServiceChanged() { serviceRunning_ = ServiceRunsInterception(); }

bool TInterceptionHost::StartInterception() {
  if (mutex_) return running_;
  ScopedHandle mutex(CreateMutexW(nullptr, FALSE, kInterceptionMutex));
  if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS || running_) return false;  // another guard intercepts
  const DWORD taken = WaitForSingleObject(mutex.Get(), INFINITE);
  if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) return false;
  mutex_ = std::move(mutex);
  running_ = InterceptionLibrary::Instance().StartIDS();
  serviceRunning_ = ServiceRunsInterception();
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
