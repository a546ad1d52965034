// Hooks on synthetic input: generated mouse and keyboard events, and input messages sent to other processes.
#include <windows.h>

#include <atomic>

#include "Asking.h"
#include "HookTargets.h"
#include "PsAPIVista.h"
#include "UnloadAgent.h"

namespace dw::hook {
namespace {

using MouseEventFn = void(WINAPI*)(DWORD, DWORD, DWORD, DWORD, ULONG_PTR);
using KeybdEventFn = void(WINAPI*)(BYTE, BYTE, DWORD, ULONG_PTR);
using SendInputFn = UINT(WINAPI*)(UINT, INPUT*, int);
using SendMessageFn = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
using PostMessageFn = BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM);

MouseEventFn TrueMouseEvent = nullptr;
KeybdEventFn TrueKeybdEvent = nullptr;
SendInputFn TrueSendInput = nullptr;
SendMessageFn TrueSendMessageW = nullptr;
SendMessageFn TrueSendMessageA = nullptr;
PostMessageFn TruePostMessageW = nullptr;
PostMessageFn TruePostMessageA = nullptr;

using WindowProcessFn = DWORD(WINAPI*)(HWND, DWORD*);

// The library does not import user32: a process that never uses it must not pay for loading it.
// These detours run only in a process that has user32, so it is looked up on first use.
std::atomic<WindowProcessFn> windowProcess{nullptr};

DWORD WindowOwner(HWND window) {
  WindowProcessFn function = windowProcess.load(std::memory_order_acquire);
  if (function == nullptr) {
    if (const HMODULE user = GetModuleHandleW(L"user32.dll")) {
      function = BindProc<WindowProcessFn>(user, "GetWindowThreadProcessId");
      windowProcess.store(function, std::memory_order_release);
    }
  }
  DWORD owner = 0;
  if (function != nullptr) function(window, &owner);
  return owner;
}

bool IsInputMessage(UINT message) {
  return (message >= 0x100 && message <= 0x109) || (message >= 0x201 && message <= 0x209);
}

// Keyboard and mouse-button messages to another process's window are input the user did not make.
bool MessageAllowed(HWND window, UINT message) {
  if (!IsInputMessage(message)) return true;
  if (AllowedAlready(ID_REMOTECONTROL)) return true;
  const DWORD error = GetLastError();
  const DWORD owner = WindowOwner(window);
  SetLastError(error);
  if (owner == GetCurrentProcessId()) return true;
  return AskEvent(ID_REMOTECONTROL);
}

void WINAPI DetourMouseEvent(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extra) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (!AskEvent(ID_REMOTECONTROL)) return;
  TrueMouseEvent(flags, dx, dy, data, extra);
}

void WINAPI DetourKeybdEvent(BYTE key, BYTE scan, DWORD flags, ULONG_PTR extra) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (!AskEvent(ID_REMOTECONTROL)) return;
  TrueKeybdEvent(key, scan, flags, extra);
}

UINT WINAPI DetourSendInput(UINT count, INPUT* inputs, int size) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (!AskEvent(ID_REMOTECONTROL)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  return TrueSendInput(count, inputs, size);
}

LRESULT WINAPI DetourSendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (!MessageAllowed(window, message)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  return TrueSendMessageW(window, message, wParam, lParam);
}

LRESULT WINAPI DetourSendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (!MessageAllowed(window, message)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  return TrueSendMessageA(window, message, wParam, lParam);
}

BOOL WINAPI DetourPostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (!MessageAllowed(window, message)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TruePostMessageW(window, message, wParam, lParam);
}

BOOL WINAPI DetourPostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (!MessageAllowed(window, message)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TruePostMessageA(window, message, wParam, lParam);
}

}  // namespace

void AddInputHooks(HookPlan& plan, bool windows9x) noexcept {
  AddHook(plan, L"user32.dll", "mouse_event", &DetourMouseEvent, TrueMouseEvent);
  AddHook(plan, L"user32.dll", "keybd_event", &DetourKeybdEvent, TrueKeybdEvent);
  AddHook(plan, L"user32.dll", "SendInput", &DetourSendInput, TrueSendInput);
  AddHook(plan, L"user32.dll", "SendMessageA", &DetourSendMessageA, TrueSendMessageA);
  AddHook(plan, L"user32.dll", "PostMessageA", &DetourPostMessageA, TruePostMessageA);
  if (!windows9x) {
    AddHook(plan, L"user32.dll", "SendMessageW", &DetourSendMessageW, TrueSendMessageW);
    AddHook(plan, L"user32.dll", "PostMessageW", &DetourPostMessageW, TruePostMessageW);
  }
}

}  // namespace dw::hook
