// vtframe.dll: what an update leaves for the programs to restart, read from the program folder.
//
// Restart list: the update writes the programs to start again into "restart.txt" in the program
// folder, one file name per line (UTF-16 with byte-order mark, or ANSI). Only plain names of
// files inside the folder are taken (no drive, no leading backslash, no ".." step, no "|"), so the
// file cannot send a caller to start a program elsewhere. Without the file, or when it names
// nothing usable, the list is the guard "vtdwsentry.exe", the program an update closes.
//
// Update status: a module that was in use when the update replaced it was renamed to
// "<name>.old" beside its successor. Any such file means a program runs old code (1); when one of
// them belongs to the service (its program or a library it loads), the service does too (2).
#pragma once

#include <string>

namespace dw::framework {

inline constexpr wchar_t kRestartListFile[] = L"restart.txt";
inline constexpr wchar_t kDefaultRestartList[] = L"|vtdwsentry.exe|";

// "|a.exe|sub\b.exe|" for the folder (with trailing backslash).
std::wstring RestartList(const std::wstring& folder);

// 0 nothing waits, 1 a restart of the user's programs, 2 also of the service.
int UpdateStatus(const std::wstring& folder);

}  // namespace dw::framework
