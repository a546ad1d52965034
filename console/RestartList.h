// After an update that replaced programs in use ("restart.txt" in the program folder), the console
// starts again the programs the update names, unless they run already.
#pragma once

#include <string>

namespace dw::console {

inline constexpr wchar_t kRestartListFile[] = L"restart.txt";

// The single-instance mutex of a suite program by its file name ("vtdwsentry.exe" and so on);
// empty for a program that has none.
std::wstring SingleInstanceMutexOf(const std::wstring& fileName);

// Starts each program of the framework library's applications list that exists, is not the
// console itself (consolePath) and is not running: in its own folder, minimised without
// activation, in a new console, and waits until it is idle (at most 20 s each). The number started.
// Does nothing without "restart.txt"; the file itself is left alone.
int RestartUpdatedPrograms(const std::wstring& programFolder, const std::wstring& consolePath);

}  // namespace dw::console
