// Window classes of the kit.
#include "WindowClass.h"

#include "KitResources.h"

namespace dw::ui {

// Registers window classes on demand and keeps one shared hand cursor. A class already known by
// its name is left as it is, whatever procedure, cursor or style a later call passes.
bool EnsureWindowClass(const wchar_t* name, WNDPROC procedure, HCURSOR cursor, UINT style) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  if (GetClassInfoExW(instance, name, &existing)) return true;
  WNDCLASSEXW kind{};
  kind.cbSize = sizeof(kind);
  kind.style = style;
  kind.lpfnWndProc = procedure;
  kind.hInstance = instance;
  kind.hCursor = cursor ? cursor : LoadCursorW(nullptr, IDC_ARROW);
  kind.lpszClassName = name;
  // Another thread may register the name after the lookup above; that counts as success.
  return RegisterClassExW(&kind) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HCURSOR HandCursor() {
  static const HCURSOR hand = [] {
    const HCURSOR own = LoadCursorW(GetModuleHandleW(nullptr), kHandCursorResource);
    return own ? own : LoadCursorW(nullptr, IDC_HAND);
  }();
  return hand;
}

}  // namespace dw::ui
