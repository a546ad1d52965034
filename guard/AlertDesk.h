// Where the guard's alerts come from: one thread that owns the alert window. The window is built,
// hidden, when the guard starts, so that a question only fills in its texts and shows it.
//
// The same thread runs the guard's start-up job first: under Wine every thread, even one that has
// ended, keeps about a megabyte of the process's memory, so the guard keeps one worker thread
// rather than two.
#pragma once

#include <functional>
#include <string>

#include "AlertChoice.h"
#include "Decisions.h"

namespace dw::guard {

// Starts the alert thread, which runs firstJob and then builds the window in the background.
// Once per process; false when the thread could not be started.
bool StartAlertThread(const std::wstring& programFolder, std::function<void()> firstJob);

// Shows the alert and waits for the user's choice; AlertChoice::None when the alert was closed
// without one (or cannot be shown). The choice returns as soon as it is made.
AlertChoice ShowAlert(const AlertRequest& request);

// The language (or the skin) was changed: the alert window is built again, in the background.
void RefreshAlerts();

// Takes the alert window down and ends its thread (an open alert is answered with None).
void CloseAlerts();

}  // namespace dw::guard
