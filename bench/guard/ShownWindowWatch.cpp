// Waiting for a window to be visible; see ShownWindowWatch.h.
#include "ShownWindowWatch.h"

#include "BenchClock.h"

namespace dw::bench {

ShownWindow WaitUntilShown(const wchar_t* className, const wchar_t* caption, DWORD limitMs, HANDLE stop) {
  constexpr int kChecksPerStopTest = 64;  // testing `stop` is a server call too
  const ULONGLONG deadline = GetTickCount64() + limitMs;
  for (int check = 0;; ++check) {
    const double checked = Seconds();
    const HWND window = FindWindowW(className, caption);
    if (window != nullptr && IsWindowVisible(window)) return {window, Seconds()};
    if (GetTickCount64() >= deadline) return {};
    if (stop != nullptr && check % kChecksPerStopTest == 0 && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) return {};
    while ((Seconds() - checked) * 1e6 < kPollMicroseconds) SwitchToThread();
  }
}

}  // namespace dw::bench
