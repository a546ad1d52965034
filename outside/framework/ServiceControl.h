// vtframe.dll: stopping and starting the DialWard service through the service control manager.
//
// Each waits for the service to reach the state asked for, polling its status, for at most
// kServiceStateWaitMs; a service that does not get there in that time counts as a failure.
#pragma once

#include <string>

namespace dw::framework {

inline constexpr unsigned long kServiceStateWaitMs = 30000;

// True when the service is stopped (also when it was not running).
bool StopServiceAndWait(const std::wstring& serviceName);
// True when the service runs again after a stop and a start.
bool RestartServiceAndWait(const std::wstring& serviceName);

}  // namespace dw::framework
