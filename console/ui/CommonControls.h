// The common controls library, loaded when a window first needs it rather than when a program
// starts: under Wine merely loading it costs a program almost two megabytes, which the guard, idle
// in the tray for the whole session, should not carry before its first alert.
#pragma once

#include <windows.h>
#include <commctrl.h>

namespace dw::ui {

// Loads the library (the version the program's manifest names) and registers its window classes;
// false when it is missing. Called before a window with tooltips, list views or the like is made.
bool LoadCommonControls();

// The library's window subclassing; they fail (false, or DefWindowProc's answer) without it.
bool SetSubclass(HWND window, SUBCLASSPROC procedure, UINT_PTR id, DWORD_PTR data);
bool RemoveSubclass(HWND window, SUBCLASSPROC procedure, UINT_PTR id);
LRESULT DefSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace dw::ui
