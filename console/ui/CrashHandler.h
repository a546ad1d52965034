// The crash report of the windowed programs: an unhandled exception writes "bugreport.txt" into
// the program folder (or, when that cannot be written, the temporary folder) and ends the process.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace dw::ui {

inline constexpr wchar_t kBugReportFile[] = L"bugreport.txt";

void InstallCrashHandler(std::wstring_view programName);  // writes "bugreport.txt"

// Writes the report of one exception to path (UTF-16 text with a byte-order mark): program,
// time, exception code and address, module, and the call stack as module+offset lines.
bool WriteBugReport(const wchar_t* path, std::wstring_view programName, const EXCEPTION_POINTERS& exception);

}  // namespace dw::ui
