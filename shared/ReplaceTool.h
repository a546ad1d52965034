// The file-replacement tool's program file and command line, for the programs that start it and
// the tool that reads it.
#pragma once

#include <string>

namespace dw {

inline constexpr wchar_t kReplaceToolFile[] = L"vtswap.exe";

// The tool's command line when the service named `service` starts it: "/r=<service name>".
inline std::wstring ReplaceToolArguments(const std::wstring& service) { return L"/r=" + service; }

}  // namespace dw
