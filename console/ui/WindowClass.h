// Window-class registration and window-procedure plumbing shared by the kit's windows.
#pragma once

#include <windows.h>

namespace dw::ui {

// Registers a class of the running program once; true when it is registered. Without a cursor
// the class gets the arrow, loaded only when the class is registered: under Wine every cursor load
// queries the display settings, too much to repeat for each control made.
bool EnsureWindowClass(const wchar_t* name, WNDPROC procedure, HCURSOR cursor = nullptr,
                       UINT style = CS_HREDRAW | CS_VREDRAW);

// The kit's hand cursor for links (the program's own, else the system's), loaded once.
HCURSOR HandCursor();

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
