// vtframe.dll: the name this process gives itself on the service's pipe.
//
// Three parts joined by "@": the program (the executable's name without extension, by which the
// update library asks the service to close a client), the user account (for the service's policy
// lookup) and the process id. A guard's third part ends in "_MONITOR", which routes the service's
// interception questions to it. The first two parts come from outside this library, so every "@"
// and "_" in them becomes "-": a user called "x_MONITOR" cannot pass for a guard, and no part can
// carry a role suffix or a stray separator.
#pragma once

#include <string>
#include <string_view>

namespace dw::framework {

inline constexpr wchar_t kMonitorMarker[] = L"_MONITOR";
inline constexpr wchar_t kControlRole[] = L"_CONTROL";
inline constexpr wchar_t kMessageRole[] = L"_MESSAGE";

std::wstring ClientName(std::wstring_view program, std::wstring_view user, unsigned long processId, bool guard);

// The name of the running process: its executable, its user and its id.
std::wstring OwnClientName(bool guard);

}  // namespace dw::framework
