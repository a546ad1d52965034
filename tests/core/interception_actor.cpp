// Fixture for the interception end-to-end test: a process that the core's sweep finds (its parent
// carries no hook library), so it first waits until the library is active in it, then acts.
//   dial <n> [now]   RasDialW n times; "now" dials at once, without waiting for the library
//   hold <event>     stays until the named event is set
// Prints "pid <id>" first and one "dial <result>" line after each call returns, so that a
// process ended inside a call leaves no line behind.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Handle.h"
#include "HookReady.h"

namespace {

constexpr int kNormalExit = 3;
constexpr int kNeverHooked = 4;
constexpr int kBadArguments = 5;
constexpr DWORD kLimitMs = 60000;

void Say(const char* what, long long value) {
  std::printf("%s %lld\n", what, value);
  std::fflush(stdout);
}

int Dial(int times) {
  using RasDialWFn = DWORD(WINAPI*)(void*, const wchar_t*, void*, DWORD, void*, void*);
  const HMODULE ras = LoadLibraryW(L"rasapi32.dll");  // kept for the life of the process
  const auto rasDial = reinterpret_cast<RasDialWFn>(reinterpret_cast<void (*)()>(GetProcAddress(ras, "RasDialW")));
  if (rasDial == nullptr) return kBadArguments;
  for (int i = 0; i < times; ++i) {
    void* connection = nullptr;
    Say("dial", rasDial(nullptr, nullptr, nullptr, 0, nullptr, &connection));
  }
  return kNormalExit;
}

int Hold(const wchar_t* eventName) {
  const dw::ScopedHandle finish(OpenEventW(SYNCHRONIZE, FALSE, eventName));
  if (!finish) return kBadArguments;
  return WaitForSingleObject(finish.Get(), kLimitMs * 2) == WAIT_OBJECT_0 ? kNormalExit : kBadArguments;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Say("pid", GetCurrentProcessId());
  if (argc < 3) return kBadArguments;
  const std::wstring mode = argv[1];
  const bool now = argc > 3 && std::wstring(argv[3]) == L"now";
  if (!now && !dw::test::AwaitHookReady(GetCurrentProcessId(), kLimitMs)) return kNeverHooked;
  if (mode == L"dial") return Dial(_wtoi(argv[2]));
  if (mode == L"hold") return Hold(argv[2]);
  return kBadArguments;
}
