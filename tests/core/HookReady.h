// Test support for processes that receive the hook library by injection: the library makes an
// unnamed event as it loads and sets it once its hooks are in place; its handle is in the library's
// injector data (see RemoteLibrary.h), from which a test duplicates it, as an injector does, and
// waits for that instead of for time to pass.
#pragma once

#include <windows.h>

#include <cwchar>

#include "BindProc.h"
#include "Handle.h"
#include "RemoteLibrary.h"

namespace dw::test {

// The hook library (vthook.dll, or the 32-bit one shipped as vthook32.dll) in `process`; null when
// it is not there.
inline HMODULE FindHookLibrary(HANDLE process) {
  using EnumFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
  using NameFn = DWORD(WINAPI*)(HANDLE, HMODULE, wchar_t*, DWORD);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto enumModules = BindProc<EnumFn>(kernel, "K32EnumProcessModules");
  const auto baseName = BindProc<NameFn>(kernel, "K32GetModuleBaseNameW");
  if (enumModules == nullptr || baseName == nullptr) return nullptr;
  HMODULE modules[1024];
  DWORD needed = 0;
  if (!enumModules(process, modules, sizeof(modules), &needed)) return nullptr;
  const DWORD count = needed / sizeof(HMODULE) < 1024 ? needed / sizeof(HMODULE) : 1024;
  for (DWORD i = 0; i < count; ++i) {
    wchar_t name[MAX_PATH];
    if (baseName(process, modules[i], name, MAX_PATH) == 0) continue;
    if (_wcsicmp(name, L"vthook.dll") == 0 || _wcsicmp(name, L"vthook32.dll") == 0) return modules[i];
  }
  return nullptr;
}

// True once the hook library is active in the process; false when it did not arrive within the bound.
inline bool AwaitHookReady(DWORD processId, DWORD limitMs) {
  const ScopedHandle process(
      OpenProcess(PROCESS_DUP_HANDLE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, processId));
  if (!process) return false;
  const ULONGLONG deadline = GetTickCount64() + limitMs;
  ScopedHandle ready;
  for (;;) {
    ready = dw::inject::ReadyEventOf(process.Get(), FindHookLibrary(process.Get()));
    if (ready) break;
    if (GetTickCount64() >= deadline) return false;
    Sleep(10);
  }
  const ULONGLONG now = GetTickCount64();
  const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
  return WaitForSingleObject(ready.Get(), left) == WAIT_OBJECT_0;
}

}  // namespace dw::test
