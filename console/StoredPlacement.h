// The main windows' place between runs (console and wizard): the setting "Position", restored when
// the window is made and stored when it closes.
#pragma once

#include <windows.h>

namespace dw::console {

// The stored place, without showing the window; without one (or with a damaged one) the window of
// `size` is centred in the work area, not left of or above it.
void RestorePlacement(HWND window, SIZE size);

// Stores the window's place unless it fills the work area.
void StorePlacement(HWND window);

}  // namespace dw::console
