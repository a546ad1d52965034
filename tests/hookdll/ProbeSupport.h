// Test support for the probe programs: loading the hook library as an injected process has it, and
// reporting each call's result on one line the test parses.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "Handle.h"

namespace probe {

inline constexpr int kNormalExit = 3;
inline constexpr DWORD kReadyLimitMs = 60000;

// Loads vthook.dll (kept for the life of the process) and waits until its hooks are active.
inline bool LoadHookLibrary() {
  if (LoadLibraryW(L"vthook.dll") == nullptr) return false;
  const std::wstring name = L"Local\\vthook_ready_" + std::to_wstring(GetCurrentProcessId());
  const dw::ScopedHandle ready(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
  return ready && WaitForSingleObject(ready.Get(), kReadyLimitMs) == WAIT_OBJECT_0;
}

inline void Report(const char* what, long long result, DWORD error) {
  std::printf("%s %lld %lu\n", what, result, error);
  std::fflush(stdout);
}

}  // namespace probe
