// Names of a form's components, kept as a window property on each child window, so that language
// files can reach a component by its name.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace dw::ui {

// Gives a control its component name (at most 255 characters; a longer name is not set).
void SetComponentName(HWND control, std::wstring_view name);
// The control's component name; empty when it has none.
std::wstring ComponentName(HWND control);
// The first descendant of form with exactly that name; nullptr when there is none.
HWND FindComponent(HWND form, std::wstring_view name);

}  // namespace dw::ui
