// TSystemButton: the minimise, maximise, restore and close buttons of the kit's borderless forms.
// Each is a child window (class "TSystemButton") whose text names it, drawn from the pictures
// "<Kind>Up" (under the mouse), "<Kind>Down" (pressed) and "<Kind>" (normal), white transparent.
// A click, or BM_CLICK, sends the matching system command to the form; maximise fills the work area.
#pragma once

#include <windows.h>

namespace dw::ui {

enum class SystemButtonKind { Minimize, Maximize, Restore, Close };

inline constexpr int kSystemButtonSize = 17;

HWND CreateSystemButton(HWND parent, SystemButtonKind kind, int x, int y, int id = 0);

// Maximise and restore for borderless forms: the form fills its monitor's work area, and goes
// back to where it was.
void MaximizeToWorkArea(HWND form);
void RestoreFromWorkArea(HWND form);
// True between MaximizeToWorkArea and RestoreFromWorkArea.
bool IsMaximizedToWorkArea(HWND form);

}  // namespace dw::ui
