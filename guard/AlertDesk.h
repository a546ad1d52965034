// Where the guard's alerts come from: the alert window lives on the guard's main thread. The
// library threads that ask hand their question to the main thread and wait for the choice.
//
// The window is built at the first question and then kept, hidden, so that later questions only
// fill in its texts and show it. Built ahead it would cost the idle guard, which sits in the tray
// for the whole session, about three megabytes under Wine (the common controls library and the
// window's pictures and fonts) for an alert that may never come; the first alert takes some
// milliseconds longer instead.
//
// The guard keeps no thread of its own for this: under Wine every thread, even one that has ended,
// keeps about a megabyte of the process's memory, and a thread that draws adds a heap of its own.
#pragma once

#include <windows.h>

#include <string>

#include "AlertChoice.h"
#include "Decisions.h"

namespace dw::guard {

// On the main thread, once: the window through which questions reach that thread. False when it
// could not be made.
bool PrepareAlerts(const std::wstring& programFolder);

// Any thread: shows the alert and waits for the user's choice; AlertChoice::None when the alert
// was closed without one, cannot be shown, or alerts are held. The choice returns as soon as it is
// made.
AlertChoice ShowAlert(const AlertRequest& request);

// How long an alert asked from another thread waits for the user before it closes itself,
// answering as its close button does (AlertChoice::None); INFINITE (the default) waits for good.
// Any thread.
void SetAlertTimeLimit(DWORD milliseconds);

// The main thread's message loop hands each message here first (keyboard navigation in the alert).
bool PreTranslateAlert(MSG& message);

// The language (or the skin) was changed: the next question builds the alert window again.
void RefreshAlerts();

// The main thread is about to wait for the interception library, which may itself be waiting for
// an answer: the open question and every one that comes until ResumeAlerts are answered None.
void HoldAlerts();
void ResumeAlerts();

// At the end, on the main thread: the window goes; every later question is answered None.
void CloseAlerts();

}  // namespace dw::guard
