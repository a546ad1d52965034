// Test fixture: a small program that the injection tests start and watch.
//
//   inject_target.exe first-check            exit 10 when "vthook.dll" is loaded at the very start
//                                            of the program, 20 when it is not
//   inject_target.exe spawn <mode> [args]    waits until this process has the library with its
//                                            hooks active, starts
//                                            inject_target.exe <mode> [args] and exits with the
//                                            child's exit code; 30 when the library never came
//   inject_target.exe ask <go> <asking> <finish> [await]
//                                            (await: first waits until the library is here) waits
//                                            for the event <go>, sets <asking>, makes the hooked
//                                            call that asks the core, waits for <finish>, exits 0
//   inject_target.exe idle <finish>          waits for the event <finish>, exits 0
// The events are made by the test. Every wait is bounded, so that a stray fixture ends on its own.
#include <windows.h>

#include <cwchar>
#include <string>

#include "Handle.h"
#include "HookReady.h"

namespace {

constexpr DWORD kWaitLimitMs = 120000;
constexpr DWORD kAskDialer = 0xD1A1D1A1;

bool HasLibrary() { return GetModuleHandleW(L"vthook.dll") != nullptr; }

// The library is loaded and its hooks are active once it sets its ready event.
bool AwaitLibrary() { return dw::test::AwaitHookReady(GetCurrentProcessId(), kWaitLimitMs) && HasLibrary(); }

bool WaitEvent(const wchar_t* name) {
  const dw::ScopedHandle event(OpenEventW(SYNCHRONIZE, FALSE, name));
  return event && WaitForSingleObject(event.Get(), kWaitLimitMs) == WAIT_OBJECT_0;
}

bool SetNamedEvent(const wchar_t* name) {
  const dw::ScopedHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, name));
  return event && SetEvent(event.Get());
}

int Spawn(int argc, wchar_t** argv) {
  if (!AwaitLibrary()) return 30;
  wchar_t self[MAX_PATH * 2];
  GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
  for (int i = 2; i < argc; ++i) commandLine += L" " + std::wstring(argv[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION information{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &information)) {
    return 31;
  }
  const dw::ScopedHandle process(information.hProcess);
  const dw::ScopedHandle thread(information.hThread);
  if (WaitForSingleObject(process.Get(), kWaitLimitMs) != WAIT_OBJECT_0) return 32;
  DWORD code = 33;
  GetExitCodeProcess(process.Get(), &code);
  return static_cast<int>(code);
}

int Ask(int argc, wchar_t** argv) {
  if (argc < 5) return 2;
  if (argc > 5 && std::wcscmp(argv[5], L"await") == 0 && !AwaitLibrary()) return 30;
  if (!WaitEvent(argv[2]) || !SetNamedEvent(argv[3])) return 3;
  // Through the library's hook while it is there; the plain function after it has gone.
  GetProcessVersion(kAskDialer);
  return WaitEvent(argv[4]) ? 0 : 4;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Before anything else: whether the library was there when the program's own code began.
  const bool hadLibrary = HasLibrary();
  if (argc < 2) return 2;
  const std::wstring mode = argv[1];
  if (mode == L"first-check") return hadLibrary ? 10 : 20;
  if (mode == L"spawn") return Spawn(argc, argv);
  if (mode == L"ask") return Ask(argc, argv);
  if (mode == L"idle") return argc > 2 && WaitEvent(argv[2]) ? 0 : 4;
  return 2;
}
