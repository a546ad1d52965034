// Starts the guard program of the tool's own folder after a short pause, so that a guard that has
// just been closed for an update is gone before its successor looks for it.
#pragma once

#include <windows.h>

#include <string>

namespace dw::swap {

inline constexpr wchar_t kGuardProgramFile[] = L"vtdwsentry.exe";
inline constexpr DWORD kGuardDelayMs = 1000;

// Waits kGuardDelayMs, then asks the shell to open programFolder + kGuardProgramFile in a normal
// window; false when the shell could not start it.
bool StartGuardAfterDelay(const std::wstring& programFolder);

}  // namespace dw::swap
