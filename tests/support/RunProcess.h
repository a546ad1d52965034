// Test support: runs a command line (Wine's own reg.exe, sc.exe, cmd.exe ...) and captures its output.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace dw::test {

struct ProcessResult {
  bool started = false;
  DWORD startError = 0;  // GetLastError of a CreateProcessW that failed
  DWORD exitCode = 0;
  std::string output;  // stdout and stderr together, as the program wrote them
};

// Runs the command line without a window and waits up to `timeoutMs` for it to end (it is
// terminated after that, and exitCode is then STILL_ACTIVE).
ProcessResult RunProcess(const std::wstring& commandLine, DWORD timeoutMs = 60000);

// What a test actor reports as "<word> <number>" lines: its process id ("pid") and the result of
// each call it made, in order (the lines that start with `call`).
struct ActorReport {
  DWORD processId = 0;
  std::vector<long long> results;
};
ActorReport ReadActorReport(const std::string& output, const std::string& call);

// The folder of the running test program, with a trailing backslash.
std::wstring ProgramFolder();

}  // namespace dw::test
