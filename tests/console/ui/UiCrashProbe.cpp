// Installs the crash handler and then writes through a null pointer (started by the crash test).
#include <windows.h>

#include "CrashHandler.h"

int wmain() {
  dw::ui::InstallCrashHandler(L"Crash probe");
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
  return 0;
}
