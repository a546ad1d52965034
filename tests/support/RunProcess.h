// Test support: runs a command line (Wine's own reg.exe, sc.exe, cmd.exe ...) and captures its output.
#pragma once

#include <windows.h>

#include <string>

namespace dw::test {

struct ProcessResult {
  bool started = false;
  DWORD exitCode = 0;
  std::string output;  // stdout and stderr together, as the program wrote them
};

// Runs the command line without a window and waits up to `timeoutMs` for it to end (it is
// terminated after that, and exitCode is then STILL_ACTIVE).
ProcessResult RunProcess(const std::wstring& commandLine, DWORD timeoutMs = 60000);

// The folder of the running test program, with a trailing backslash.
std::wstring ProgramFolder();

}  // namespace dw::test
