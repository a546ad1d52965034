// The message loops of the kit's modal forms and of the programs' main windows.
#pragma once

#include <windows.h>

namespace dw::ui {

// Shows form centred on owner (on the work area without one), focuses firstFocus when given, and
// handles messages until done is set or the form is gone; the owner is disabled meanwhile and
// active again afterwards. Ctrl+A in an edit field of the form selects all its text. A WM_QUIT met
// on the way is posted again for the program's own loop.
void RunModal(HWND form, HWND owner, const bool& done, HWND firstFocus = nullptr);

// A program's main loop, with the dialog keys (Tab, Enter, Escape) for its main window; returns the
// exit code that WM_QUIT carries.
int RunMainLoop(HWND mainWindow);

}  // namespace dw::ui
