// How the listeners of a service learn that it stops: an unnamed manual-reset event per service
// name, which only this process holds, so that no other program can end the service's listening
// (a named object anybody may make or take is never the sign).
#pragma once

#include <windows.h>

#include <string>

namespace dw::service {

// The service's stop signal, made at the first call for that name (letter case ignored) and kept
// until the process ends; null when the system cannot make it.
HANDLE ServiceStopSignal(const std::wstring& serviceName);

}  // namespace dw::service
