// Test support: waiting for a condition that another process or thread brings about.
#pragma once

#include <windows.h>

namespace dwtest {

// Polls `condition` every 20 ms until it holds or `limitMs` pass; whether it held.
template <typename Condition>
bool WaitFor(Condition condition, DWORD limitMs) {
  const ULONGLONG deadline = GetTickCount64() + limitMs;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(20);
  }
}

}  // namespace dwtest
