// Test fixture: a dial that the hook library has allowed already must reach the real function with
// nothing of the library left on the stack, so that the library can leave while the call runs.
//
//   hookdll_cacheddialprobe.exe
//
// Before it loads vthook.dll, the probe puts a hook of its own on RasDialW: a stand-in for the real
// function, which sees where it will return to. Then it loads the library (handing it the test's
// queue and an unhook event of its own, as an injector does) and dials twice. Prints "pid <id>",
// then, each as "<what> <result> <last error>":
//   inside <0|1>     whether the stand-in of the first dial (asked) returns into vthook.dll
//   inside <0|1>     the same for the second dial (allowed already)
//   unloaded <0|1>   whether the library left the process while the second dial was inside the
//                    stand-in (its unhook event is set from there)
//   dial <result>    what each dial returned (kStandInResult when the stand-in ran)
// Ends with exit code 3 after a normal run. A library frame left on the stack would have the
// second dial return into unmapped code once the library has gone.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "Handle.h"
#include "InlineHook.h"
#include "Polling.h"
#include "ProbeSupport.h"

namespace {

using probe::kNormalExit;
using probe::Report;

using RasDialWFn = DWORD(WINAPI*)(void*, const wchar_t*, void*, DWORD, void*, void*);

constexpr DWORD kStandInResult = 7;
constexpr DWORD kUnloadLimitMs = 20000;

HMODULE hookLibrary = nullptr;
HANDLE unhookEvent = nullptr;
bool unloadDuringCall = false;
int dials = 0;

bool InsideHookLibrary(const void* address) {
  HMODULE module = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module) &&
         module == hookLibrary;
}

DWORD WINAPI StandInRasDialW(void*, const wchar_t*, void*, DWORD, void*, void*) {
  Report("inside", InsideHookLibrary(__builtin_return_address(0)) ? 1 : 0, 0);
  if (++dials == 2 && unloadDuringCall) {
    SetEvent(unhookEvent);
    const bool gone = dwtest::WaitFor([] { return GetModuleHandleW(L"vthook.dll") == nullptr; }, kUnloadLimitMs);
    Report("unloaded", gone ? 1 : 0, 0);
  }
  return kStandInResult;
}

// As probe::LoadHookLibrary, with an unhook event this program can set.
bool LoadHookLibrary() {
  hookLibrary = LoadLibraryW(L"vthook.dll");
  wchar_t queue[64] = {};
  wchar_t host[16] = {};
  if (hookLibrary == nullptr || GetEnvironmentVariableW(probe::kQueueVariable, queue, 64) == 0 ||
      GetEnvironmentVariableW(probe::kHostVariable, host, 16) == 0) {
    return false;
  }
  dw::inject::Handover handover;
  handover.unhook = unhookEvent;
  handover.hostProcessId = static_cast<DWORD>(std::wcstoul(host, nullptr, 10));
  handover.queueName = queue;
  if (!dw::inject::HandOver(GetCurrentProcess(), hookLibrary, handover)) return false;
  const dw::ScopedHandle ready = dw::inject::ReadyEventOf(GetCurrentProcess(), hookLibrary);
  return ready && WaitForSingleObject(ready.Get(), probe::kReadyLimitMs) == WAIT_OBJECT_0;
}

}  // namespace

int wmain() {
  std::printf("pid %lu\n", GetCurrentProcessId());
  std::fflush(stdout);
  const HMODULE ras = LoadLibraryW(L"rasapi32.dll");
  const auto rasDial =
      ras == nullptr ? nullptr
                     : reinterpret_cast<RasDialWFn>(reinterpret_cast<void (*)()>(GetProcAddress(ras, "RasDialW")));
  unhookEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (rasDial == nullptr || unhookEvent == nullptr) return 2;

  // The stand-in's hook stays for the life of the process; the library's goes in front of it.
  static dw::hook::HookSet standIn;
  void* original = nullptr;
  const dw::hook::HookRequest request{reinterpret_cast<void*>(rasDial), reinterpret_cast<void*>(&StandInRasDialW),
                                      &original};
  if (standIn.Install(&request, 1) != dw::hook::HookStatus::Ok || !LoadHookLibrary()) return 2;

  for (int i = 0; i < 2; ++i) {
    unloadDuringCall = i == 1;
    void* connection = nullptr;
    Report("dial", rasDial(nullptr, nullptr, nullptr, 0, nullptr, &connection), 0);
  }
  return kNormalExit;
}
