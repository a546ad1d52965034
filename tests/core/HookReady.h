// Test support for processes that receive the hook library by injection: the library names an
// event after the process it is loaded into, creates it on load and sets it once its hooks are in
// place ("Local\vthook_ready_<pid>"), so a test waits for that instead of for time to pass.
#pragma once

#include <windows.h>

#include <string>

#include "Handle.h"

namespace dw::test {

// True once the hook library is active in the process; false when it did not arrive within the bound.
inline bool AwaitHookReady(DWORD processId, DWORD limitMs) {
  const std::wstring name = L"Local\\vthook_ready_" + std::to_wstring(processId);
  const ULONGLONG deadline = GetTickCount64() + limitMs;
  ScopedHandle ready;
  for (;;) {
    ready.Reset(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
    if (ready) break;
    if (GetTickCount64() >= deadline) return false;
    Sleep(10);
  }
  const ULONGLONG now = GetTickCount64();
  const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
  return WaitForSingleObject(ready.Get(), left) == WAIT_OBJECT_0;
}

}  // namespace dw::test
