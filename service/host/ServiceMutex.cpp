// The service's named mutex; see ServiceMutex.h.
#include "ServiceMutex.h"

#include "ObjectOwner.h"
#include "TokenUser.h"
#include "Trace.h"
#include "mutex_global.h"

namespace dw::service {

DWORD ExistingMutexWaitMs(const std::wstring& ownerSid, const std::wstring& serviceSid) {
  return IsTrustedOwner(ownerSid, serviceSid) ? kTrustedMutexWaitMs : 0;
}

bool TServiceMutex::Acquire(const std::wstring& name) {
  Release();
  mutex_ = CreateGlobalMutex(name);
  if (!mutex_) {
    // Taken as another kind of object, or with an access list that shuts the service out.
    TraceLine(L"    Err: the service mutex could not be made; the service runs without it.");
    return false;
  }
  DWORD waitMs = 0;  // a fresh mutex is free: taken at once
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    waitMs = ExistingMutexWaitMs(KernelObjectOwnerSid(mutex_.Get()), OwnUserSidText());
    if (waitMs == 0) {
      TraceLine(L"    Err: another account made the service mutex; the service runs without it.");
      mutex_.Reset();
      return false;
    }
  }
  const DWORD woke = WaitForSingleObject(mutex_.Get(), waitMs);
  owned_ = woke == WAIT_OBJECT_0 || woke == WAIT_ABANDONED;
  if (!owned_) {
    TraceLine(L"    Err: the service mutex is held by another process; the service runs without it.");
    mutex_.Reset();
  }
  return owned_;
}

void TServiceMutex::Release() {
  if (owned_ && mutex_) ReleaseMutex(mutex_.Get());
  owned_ = false;
  mutex_.Reset();
}

}  // namespace dw::service
