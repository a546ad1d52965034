// The programs to start again after an update; see RestartList.h.
#include "RestartList.h"

#include <windows.h>

#include "ConsoleValues.h"
#include "FileText.h"
#include "GuardMessages.h"
#include "Handle.h"
#include "SuiteLibraries.h"

namespace dw::console {
namespace {

// Starts the listed suite programs again, one after another, provided that the marker file exists.
// For each path RestartUpdatedPrograms checks that it is a file, that it is not the console and,
// through the program's named mutex, that it is not running, then starts it minimised and waits
// before it goes on.
constexpr DWORD kIdleWaitMs = 20000;

struct ProgramMutex {
  const wchar_t* file;
  const wchar_t* mutex;
};
constexpr ProgramMutex kProgramMutexes[] = {{L"vtdwsentry.exe", guard::kGuardMutex},
                                            {L"vtdialward.exe", guard::kConsoleMutex},
                                            {L"vtdwassist.exe", guard::kWizardMutex},
                                            {L"vthost.exe", guard::kGlobalServiceMutex}};

bool IsRunning(const std::wstring& path) {
  // A program without a table entry has no mutex to test and counts as not running.
  const std::wstring mutex = SingleInstanceMutexOf(update::FileNameOf(path));
  return !mutex.empty() && ScopedHandle(OpenMutexW(SYNCHRONIZE, FALSE, mutex.c_str()));
}

bool StartMinimised(const std::wstring& path) {
  std::wstring commandLine = L"\"" + path + L"\"";
  // The folder keeps its final backslash: "C:\Suite\a.exe" gives "C:\Suite\".
  const std::wstring folder = path.substr(0, path.find_last_of(L'\\') + 1);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWMINNOACTIVE;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS, nullptr, folder.c_str(), &startup, &info)) {
    return false;
  }
  const ScopedHandle process(info.hProcess);
  const ScopedHandle thread(info.hThread);
  // The result is ignored: a program still busy after the wait counts as started.
  WaitForInputIdle(process.Get(), kIdleWaitMs);
  return true;
}

}  // namespace

std::wstring SingleInstanceMutexOf(const std::wstring& fileName) {
  for (const ProgramMutex& program : kProgramMutexes) {
    // File names are compared without regard to case, as Windows does.
    if (_wcsicmp(fileName.c_str(), program.file) == 0) return program.mutex;
  }
  return {};
}

int RestartUpdatedPrograms(const std::wstring& programFolder, const std::wstring& consolePath) {
  // The folder must end in a backslash, since the name is simply appended.
  if (GetFileAttributesW((programFolder + kRestartListFile).c_str()) == INVALID_FILE_ATTRIBUTES) return 0;
  int started = 0;
  for (const std::wstring& path : RestartPaths(FrameworkLibrary::Instance().ApplicationsList(), programFolder)) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so it is tested by itself before the directory
    // bit.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (_wcsicmp(path.c_str(), consolePath.c_str()) == 0 || IsRunning(path)) continue;
    if (StartMinimised(path)) ++started;
  }
  return started;
}

}  // namespace dw::console
