// The kit's message loops; see ModalLoop.h.
#include "ModalLoop.h"

#include <algorithm>

namespace dw::ui {
namespace {

// Ctrl+A (character 1) in an edit field.
bool IsSelectAllKey(const MSG& message) {
  if (message.message != WM_CHAR || message.wParam != 1) return false;
  wchar_t className[16] = {};
  return GetClassNameW(message.hwnd, className, ARRAYSIZE(className)) > 0 && _wcsicmp(className, L"Edit") == 0;
}

// The form's place centred on the owner (on the work area when the owner does not show), kept
// inside the work area.
POINT CentredOn(HWND owner, SIZE size) {
  RECT around{};
  if (!owner || !IsWindowVisible(owner) || !GetWindowRect(owner, &around)) {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
  }
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const LONG x = around.left + (around.right - around.left - size.cx) / 2;
  const LONG y = around.top + (around.bottom - around.top - size.cy) / 2;
  return POINT{std::max(work.left, std::min(x, work.right - size.cx)),
               std::max(work.top, std::min(y, work.bottom - size.cy))};
}

}  // namespace

void RunModal(HWND form, HWND owner, const bool& done, HWND firstFocus) {
  RECT own{};
  GetWindowRect(form, &own);
  const POINT origin = CentredOn(owner, SIZE{own.right - own.left, own.bottom - own.top});
  SetWindowPos(form, HWND_TOP, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  SetForegroundWindow(form);
  if (firstFocus) SetFocus(firstFocus);
  MSG message{};
  while (!done && IsWindow(form)) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));  // for the owner's loop
      break;
    }
    if (got < 0) break;
    if (IsSelectAllKey(message) && IsChild(form, message.hwnd)) {
      SendMessageW(message.hwnd, EM_SETSEL, 0, -1);
      continue;
    }
    if (IsDialogMessageW(form, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The owner is enabled before the form hides, so that it gets the activation back.
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  ShowWindow(form, SW_HIDE);
  if (owner) SetForegroundWindow(owner);
}

int RunMainLoop(HWND mainWindow) {
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(mainWindow, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace dw::ui
