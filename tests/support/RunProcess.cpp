// Test support: running programs and capturing their output; see RunProcess.h.
#include "RunProcess.h"

#include "Handle.h"

#include <sstream>

namespace dw::test {

ProcessResult RunProcess(const std::wstring& commandLine, DWORD timeoutMs) {
  ProcessResult result;
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  ScopedHandle readEnd, writeEnd;
  if (!CreatePipe(readEnd.Receive(), writeEnd.Receive(), &inheritable, 0)) return result;
  SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd.Get();
  startup.hStdError = writeEnd.Get();
  PROCESS_INFORMATION info{};
  std::wstring mutableLine = commandLine;
  if (!CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &info)) {
    result.startError = GetLastError();
    return result;
  }
  ScopedHandle process(info.hProcess), thread(info.hThread);
  writeEnd.Reset();  // the child holds the only write end now, so reading ends when it exits
  result.started = true;

  // Poll the pipe instead of reading to its end: a program that shows a window can make Wine start
  // its desktop process, which inherits the write end and keeps it open long after our child ended.
  const auto drain = [&] {
    DWORD available = 0;
    char buffer[4096];
    while (PeekNamedPipe(readEnd.Get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      DWORD got = 0;
      if (!ReadFile(readEnd.Get(), buffer, available < sizeof(buffer) ? available : sizeof(buffer), &got, nullptr) ||
          got == 0) {
        return;
      }
      result.output.append(buffer, got);
    }
  };
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (WaitForSingleObject(process.Get(), 10) == WAIT_TIMEOUT) {
    drain();
    if (GetTickCount64() >= deadline) {
      TerminateProcess(process.Get(), STILL_ACTIVE);
      WaitForSingleObject(process.Get(), 5000);
      break;
    }
  }
  drain();
  GetExitCodeProcess(process.Get(), &result.exitCode);
  return result;
}

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

ActorReport ReadActorReport(const std::string& output, const std::string& call) {
  ActorReport report;
  std::istringstream lines(output);
  std::string what;
  long long value = 0;
  while (lines >> what >> value) {
    if (what == "pid") report.processId = static_cast<DWORD>(value);
    if (what == call) report.results.push_back(value);
  }
  return report;
}

}  // namespace dw::test
