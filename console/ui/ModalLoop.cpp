// The kit's modal message loop; see ModalLoop.h.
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

}  // namespace

void RunModal(HWND form, HWND owner, const bool& done) {
  RECT ownerPlace{};
  RECT own{};
  GetWindowRect(owner ? owner : GetDesktopWindow(), &ownerPlace);
  GetWindowRect(form, &own);
  const int width = own.right - own.left;
  const int height = own.bottom - own.top;
  SetWindowPos(form, HWND_TOP, std::max(0L, ownerPlace.left + (ownerPlace.right - ownerPlace.left - width) / 2),
               std::max(0L, ownerPlace.top + (ownerPlace.bottom - ownerPlace.top - height) / 2), 0, 0,
               SWP_NOSIZE | SWP_SHOWWINDOW);
  if (owner) EnableWindow(owner, FALSE);
  SetForegroundWindow(form);
  MSG message{};
  while (!done && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (IsSelectAllKey(message)) {
      SendMessageW(message.hwnd, EM_SETSEL, 0, -1);
      continue;
    }
    if (IsDialogMessageW(form, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (message.message == WM_QUIT) PostQuitMessage(static_cast<int>(message.wParam));
  if (owner) EnableWindow(owner, TRUE);
  ShowWindow(form, SW_HIDE);
  if (owner) SetForegroundWindow(owner);
}

}  // namespace dw::ui
