// Starting the guard; see GuardStart.h.
#include "GuardStart.h"

#include <shellapi.h>

#include "Handle.h"

namespace dw::swap {

// Blocks the caller for the delay on a waitable timer, or on Sleep when the timer cannot be made
// or set, then launches the guard through the shell.
bool StartGuardAfterDelay(const std::wstring& programFolder) {
  ScopedHandle timer(CreateWaitableTimerW(nullptr, TRUE, nullptr));
  LARGE_INTEGER due{};
  // Negative means relative to now: 1000 ms become -10,000,000 units.
  due.QuadPart = -static_cast<LONGLONG>(kGuardDelayMs) * 10000;  // relative, in 100 ns units
  if (timer && SetWaitableTimer(timer.Get(), &due, 0, nullptr, nullptr, FALSE)) {
    WaitForSingleObject(timer.Get(), INFINITE);
  } else {
    Sleep(kGuardDelayMs);
  }
  const std::wstring guard = programFolder + kGuardProgramFile;
  const auto started = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", guard.c_str(), nullptr, programFolder.c_str(), SW_SHOWNORMAL));
  // ShellExecuteW reports success as a value above 32.
  return started > 32;
}

}  // namespace dw::swap
