// Window-class registration and window-procedure plumbing shared by the kit's windows.
#pragma once

#include <windows.h>

namespace dw::ui {

// Registers a class of the running program once; true when it is registered.
bool EnsureWindowClass(const wchar_t* name, WNDPROC procedure, HCURSOR cursor = nullptr,
                       UINT style = CS_HREDRAW | CS_VREDRAW);

// Runs a window procedure body; nothing it throws leaves the procedure (the message then gets
// the default handling).
template <typename Body>
LRESULT GuardedProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
}

// The object stored with a window at WM_NCCREATE (from the create parameter), for later messages.
template <typename T>
T* WindowObject(HWND window, UINT message, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* object = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
    return object;
  }
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace dw::ui
