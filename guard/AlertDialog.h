// The alert dialog `TDialogs`: shows the program that tries to dial (or starts and looks like a
// dialer), the diagnosis and an explanation, and lets the user allow or deny it once or always,
// or put it into the quarantine.
#pragma once

#include <string>

#include "AlertChoice.h"
#include "Decisions.h"

namespace dw::guard {

// Shows the dialog and waits for the user's choice; AlertChoice::None when the dialog was closed
// without one. The dialog has a thread of its own, so the choice returns before its window is gone.
AlertChoice ShowAlert(const std::wstring& programFolder, const AlertRequest& request);

}  // namespace dw::guard
