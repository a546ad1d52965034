// Ctrl+C and Ctrl+Break during a scan; see ScanAbort.h.
#include "ScanAbort.h"

#include <atomic>

namespace dw::scanner {
namespace {

std::atomic<bool> gAbort{false};

}  // namespace

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      gAbort = true;
      return TRUE;
    default:
      return FALSE;
  }
}

bool InstallAbortHandler() {
  // A process started in a new process group has Ctrl+C switched off; it is switched on again.
  SetConsoleCtrlHandler(nullptr, FALSE);
  return SetConsoleCtrlHandler(&OnConsoleControl, TRUE) != FALSE;
}

bool AbortRequested() { return gAbort.load(); }
void ClearAbort() { gAbort = false; }

}  // namespace dw::scanner
