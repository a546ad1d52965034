// Ctrl+C and Ctrl+Break during a scan: the console control handler only raises a flag (it runs on
// a thread of its own), and the engine's message handler answers "stop" once it is raised.
#pragma once

#include <windows.h>

namespace dw::scanner {

// Installs the console control handler; false when the console refused it.
bool InstallAbortHandler();
// The handler itself: takes Ctrl+C, Ctrl+Break and a closing console, so the process ends through
// the scanner's own cleanup rather than at once.
BOOL WINAPI OnConsoleControl(DWORD event);

bool AbortRequested();
void ClearAbort();

}  // namespace dw::scanner
