// Test fixture: a process that stays alive until told to quit, so others can look at it.
//
//   os_waiter.exe <ready event name> <quit event name>
//
// Sets the first (existing) event once running and ends when the second is set. It gives up after
// two minutes so that a test that dies never leaves it behind.
#include <windows.h>

#include "Handle.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const dw::ScopedHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]));
  const dw::ScopedHandle quit(OpenEventW(SYNCHRONIZE, FALSE, argv[2]));
  if (!ready || !quit) return 3;
  SetEvent(ready.Get());
  return WaitForSingleObject(quit.Get(), 120000) == WAIT_OBJECT_0 ? 0 : 4;
}
