// Hooks on the notification area: counting the tray icons the process shows (never denied).
#include <windows.h>

#include "Asking.h"
#include "HookTargets.h"
#include "UnloadAgent.h"

namespace dw::hook {
namespace {

constexpr DWORD kIconAdd = 0;     // NIM_ADD
constexpr DWORD kIconDelete = 2;  // NIM_DELETE

using ShellNotifyIconWFn = BOOL(WINAPI*)(DWORD, void*);
using ShellNotifyIconAFn = BOOL(WINAPI*)(DWORD, void*);

ShellNotifyIconWFn TrueShellNotifyIconW = nullptr;
ShellNotifyIconAFn TrueShellNotifyIconA = nullptr;

// A process with a tray icon is one the user sees: its network events pass unasked.
void CountIcon(DWORD message, BOOL succeeded) {
  if (!succeeded) return;
  if (message == kIconAdd) CountTrayIcon(1);
  if (message == kIconDelete) CountTrayIcon(-1);
}

BOOL WINAPI DetourShellNotifyIconW(DWORD message, void* data) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  const BOOL succeeded = TrueShellNotifyIconW(message, data);
  CountIcon(message, succeeded);
  return succeeded;
}

BOOL WINAPI DetourShellNotifyIconA(DWORD message, void* data) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  const BOOL succeeded = TrueShellNotifyIconA(message, data);
  CountIcon(message, succeeded);
  return succeeded;
}

}  // namespace

void AddTrayHooks(HookPlan& plan, bool windows9x) noexcept {
  // One form per family: on NT the A form calls the W form, which would count each icon twice.
  if (windows9x) {
    AddHook(plan, L"shell32.dll", "Shell_NotifyIconA", &DetourShellNotifyIconA, TrueShellNotifyIconA);
  } else {
    AddHook(plan, L"shell32.dll", "Shell_NotifyIconW", &DetourShellNotifyIconW, TrueShellNotifyIconW);
  }
}

}  // namespace dw::hook
