// Where the guard's alerts come from: one thread that owns the alert window. The window is built,
// hidden, when the guard starts, so that a question only fills in its texts and shows it.
#pragma once

#include <string>

#include "AlertChoice.h"
#include "Decisions.h"

namespace dw::guard {

// Starts the alert thread, which builds the window in the background. Once per process.
void PrepareAlerts(const std::wstring& programFolder);

// Shows the alert and waits for the user's choice; AlertChoice::None when the alert was closed
// without one (or cannot be shown). The choice returns as soon as it is made.
AlertChoice ShowAlert(const AlertRequest& request);

// The language (or the skin) was changed: the alert window is built again, in the background.
void RefreshAlerts();

// Takes the alert window down and ends its thread (an open alert is answered with None).
void CloseAlerts();

}  // namespace dw::guard
