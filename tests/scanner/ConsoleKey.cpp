// console_key.exe <event name> <command line>: runs the command line in a process group of its
// own on this program's console and, once the named event is set, presses Ctrl+Break on that
// console for the group; exits with the command's exit code (kKeyNotSent when the key could not
// be sent, kNotStarted when the command did not start). The test starts it on a new console, so
// the key reaches the command as the user's key would.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

constexpr int kNotStarted = 240;
constexpr int kKeyNotSent = 241;

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return kNotStarted;
  HANDLE press = OpenEventW(SYNCHRONIZE, FALSE, argv[1]);
  if (press == nullptr) return kNotStarted;
  // The command line is what follows the event's name in this program's own.
  std::wstring commandLine = GetCommandLineW();
  size_t at = commandLine.find(argv[2], commandLine.find(argv[1]) + wcslen(argv[1]));
  if (at == std::wstring::npos) return kNotStarted;
  if (at > 0 && commandLine[at - 1] == L'"') --at;
  commandLine = commandLine.substr(at);
  SetConsoleCtrlHandler(nullptr, TRUE);  // the key is for the command, not for this program
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;  // this program's output is the command's
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                      &startup, &info)) {
    return kNotStarted;
  }
  HANDLE waits[] = {press, info.hProcess};
  if (WaitForMultipleObjects(2, waits, FALSE, 120000) == WAIT_OBJECT_0 &&
      !GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, info.dwProcessId)) {
    TerminateProcess(info.hProcess, kKeyNotSent);
  }
  WaitForSingleObject(info.hProcess, 120000);
  DWORD exitCode = kNotStarted;
  GetExitCodeProcess(info.hProcess, &exitCode);
  return static_cast<int>(exitCode);
}
