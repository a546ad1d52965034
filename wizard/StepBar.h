// The progress bar of the wizard's step indicator: a window of its own class ("TStepProgress"),
// filled in the lit step's colour, whose width tells how far the wizard has come.
#pragma once

#include <windows.h>

#include "ChildControl.h"

namespace dw::wizard {

inline constexpr wchar_t kStepBarClass[] = L"TStepProgress";

HWND CreateStepBar(HWND parent, console::ControlPlace place);

}  // namespace dw::wizard
