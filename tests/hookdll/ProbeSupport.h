// Test support for the probe programs: loading the hook library as an injected process has it, and
// reporting each call's result on one line the test parses.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "Handle.h"
#include "RemoteLibrary.h"

namespace probe {

inline constexpr int kNormalExit = 3;
inline constexpr DWORD kReadyLimitMs = 60000;

// The test names its queue and itself (the queue's host) to the probes it starts.
inline constexpr wchar_t kQueueVariable[] = L"DW_TEST_QUEUE";
inline constexpr wchar_t kHostVariable[] = L"DW_TEST_QUEUE_HOST";

// Does for the library just loaded from `path` what an injector does once its load returns: hands
// it the queue the test named and an unhook event (which nobody sets). The library itself never
// reads the environment.
inline bool HandOverToSelf(const wchar_t* path) {
  static dw::ScopedHandle unhook(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  wchar_t queue[64] = {};
  wchar_t host[16] = {};
  if (GetEnvironmentVariableW(kQueueVariable, queue, 64) == 0 || GetEnvironmentVariableW(kHostVariable, host, 16) == 0) {
    return false;
  }
  dw::inject::Handover handover;
  handover.unhook = unhook.Get();
  handover.hostProcessId = static_cast<DWORD>(std::wcstoul(host, nullptr, 10));
  handover.queueName = queue;
  return dw::inject::HandOver(GetCurrentProcess(), GetModuleHandleW(path), handover);
}

// Loads vthook.dll (kept for the life of the process) as an injector would and waits until its
// hooks are active.
inline bool LoadHookLibrary(const wchar_t* path = L"vthook.dll") {
  if (LoadLibraryW(path) == nullptr || !HandOverToSelf(path)) return false;
  const dw::ScopedHandle ready = dw::inject::ReadyEventOf(GetCurrentProcess(), GetModuleHandleW(path));
  return ready && WaitForSingleObject(ready.Get(), kReadyLimitMs) == WAIT_OBJECT_0;
}

inline void Report(const char* what, long long result, DWORD error) {
  std::printf("%s %lld %lu\n", what, result, error);
  std::fflush(stdout);
}

}  // namespace probe
