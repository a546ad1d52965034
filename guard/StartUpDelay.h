// The guard's start-up switch "/D=<seconds>" or "/DELAY=<seconds>": at log-on the guard may start
// before the service; it then waits until the service reports its pipe running, or the seconds pass.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace dw::guard {

// The seconds of the first argument whose part before "=" (trimmed, any case) is "/D" or "/DELAY";
// no value when no argument is such a switch. A value that is no number waits 0 seconds.
std::optional<DWORD> DelaySeconds(const std::vector<std::wstring>& arguments);

// The start-up job, run on a thread of its own (the alert thread, before its alerts): waits as the
// switch asks (only on the NT family and while the service is not running), then posts the
// deferred start-up message to the guard's window.
void RunStartUp(HWND guardWindow, const std::vector<std::wstring>& arguments);

}  // namespace dw::guard
