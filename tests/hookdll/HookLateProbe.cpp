// Test fixture: a program without user32 or the RAS library among its imports. It loads vthook.dll,
// waits until the hooks are active and only then loads the library it needs, as a program does that
// loads a library on demand.
//
//   hookdll_lateprobe.exe <scenario> [arguments]
//
// Prints "pid <id>" first, then one line per step: what was done, its result and last error.
// Ends with exit code 3 after a normal run (0 is what an ended-by-answer process shows).
//   message <class> <msg>    reports whether user32 was loaded at that point, loads it, then
//                            SendMessageW(msg) to the window of that class
//   dial <n>                 reports whether rasapi32 was loaded at that point, loads it, then
//                            RasDialW n times
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "Handle.h"
#include "ProbeSupport.h"

namespace {

using probe::kNormalExit;
using probe::LoadHookLibrary;
using probe::Report;

template <typename Function>
Function Export(HMODULE module, const char* name) {
  return module == nullptr ? nullptr
                           : reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Whether `module` is in the process before this program asks for it: the hook library must not
// have loaded it.
void ReportLoaded(const char* what, const wchar_t* module) {
  Report(what, GetModuleHandleW(module) != nullptr ? 1 : 0, 0);
}

int Message(const wchar_t* className, UINT message) {
  ReportLoaded("user32-loaded", L"user32.dll");
  const HMODULE user = LoadLibraryW(L"user32.dll");
  const auto findWindow = Export<HWND(WINAPI*)(const wchar_t*, const wchar_t*)>(user, "FindWindowW");
  const auto sendMessage = Export<LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM)>(user, "SendMessageW");
  if (findWindow == nullptr || sendMessage == nullptr) return 2;
  const HWND window = findWindow(className, nullptr);
  if (window == nullptr) return 2;
  SetLastError(0);
  const LRESULT result = sendMessage(window, message, 0, 0);
  Report("message", result, GetLastError());
  return kNormalExit;
}

int Dial(int times) {
  ReportLoaded("rasapi32-loaded", L"rasapi32.dll");
  const auto rasDial = Export<DWORD(WINAPI*)(void*, const wchar_t*, void*, DWORD, void*, void*)>(
      LoadLibraryW(L"rasapi32.dll"), "RasDialW");
  if (rasDial == nullptr) return 2;
  for (int i = 0; i < times; ++i) {
    void* connection = nullptr;
    Report("dial", rasDial(nullptr, nullptr, nullptr, 0, nullptr, &connection), 0);
  }
  return kNormalExit;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring scenario = argv[1];
  std::printf("pid %lu\n", GetCurrentProcessId());
  std::fflush(stdout);
  if (!LoadHookLibrary()) return 2;
  if (scenario == L"message" && argc > 3) return Message(argv[2], static_cast<UINT>(wcstoul(argv[3], nullptr, 0)));
  if (scenario == L"dial" && argc > 2) return Dial(_wtoi(argv[2]));
  return 2;
}
