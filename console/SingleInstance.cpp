// The console's single-instance mutex; see SingleInstance.h.
#include "SingleInstance.h"

#include <windows.h>

#include "Handle.h"

namespace dw::console {

namespace {

// Keeps the mutex handle in a function-local static, so that a successful acquire lasts until
// release or process end, while a failed one closes its handle at once.
ScopedHandle& InstanceMutex() {
  static ScopedHandle mutex;
  return mutex;
}

}  // namespace

bool AcquireSingleInstance() {
  ScopedHandle mutex(CreateMutexW(nullptr, FALSE, kConsoleMutexName));
  if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) return false;
  InstanceMutex() = std::move(mutex);
  return true;
}

void ReleaseSingleInstance() { InstanceMutex().Reset(); }

}  // namespace dw::console
