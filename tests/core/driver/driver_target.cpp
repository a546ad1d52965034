// A program for the driver-mode tests to start: it waits for the test's release event (named on
// its command line) and then ends with exit code 42, so that any other exit code, 0 above all,
// shows that something else ended it.
#include <windows.h>

#include "Handle.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const dw::ScopedHandle release(OpenEventW(SYNCHRONIZE, FALSE, argv[1]));
  if (!release) return 3;
  // Bounded, so that a test that fails before releasing it leaves nothing running for long.
  return WaitForSingleObject(release.Get(), 60000) == WAIT_OBJECT_0 ? 42 : 4;
}
