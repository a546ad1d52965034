// Running the injector of the other bitness; see OtherBitness.h.
#include "OtherBitness.h"

#include "Handle.h"
#include "RemoteLibrary.h"

namespace dw::inject {
namespace {

constexpr size_t kCommandCapacity = 32767;  // the longest command line the system takes

}  // namespace

// The command line must be a writable buffer, because CreateProcessW may modify it. On success the
// caller owns both handles in `information`.
bool StartPlainProcess(wchar_t* commandLine, PROCESS_INFORMATION& information) noexcept {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  return CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &information) != FALSE;
}

// Keeps everything up to and including the last separator: for "C:\a\b.exe" the last one is at
// index 4, so end is 5 and the result is "C:\a\".
bool FolderOf(const wchar_t* path, wchar_t* out, size_t capacity) noexcept {
  size_t end = 0;
  for (size_t i = 0; path[i] != L'\0'; ++i) {
    if (path[i] == L'\\' || path[i] == L'/') end = i + 1;
  }
  // An end of 0 means the path has no separator. An end equal to the capacity would leave no room
  // for the terminator. Both leave `out` untouched.
  if (end == 0 || end >= capacity) return false;
  for (size_t i = 0; i < end; ++i) out[i] = path[i];
  out[end] = L'\0';
  return true;
}

// `folder` must end with a separator, as FolderOf leaves it, because the file name is appended
// directly. Every path that does not set another result returns Failed.
InjectorRun RunOtherInjector(const wchar_t* folder, const wchar_t* arguments, ProcessStarter start,
                             DWORD timeoutMs) noexcept {
  // Made on the process heap: the command line may be long, and stacks in hooked processes small.
  const HANDLE heap = GetProcessHeap();
  auto* commandLine = static_cast<wchar_t*>(HeapAlloc(heap, 0, kCommandCapacity * sizeof(wchar_t)));
  if (commandLine == nullptr) return InjectorRun::Failed;
  size_t at = 0;
  InjectorRun result = InjectorRun::Failed;
  if (AppendText(commandLine, kCommandCapacity, at, L"\"") && AppendText(commandLine, kCommandCapacity, at, folder) &&
      AppendText(commandLine, kCommandCapacity, at, kOtherInjectorName)) {
    // The +1 skips the opening quote. The closing quote is appended only after this check, so
    // until then the rest of the buffer is the bare path.
    const DWORD attributes = GetFileAttributesW(commandLine + 1);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      result = InjectorRun::NotShipped;
    } else if (AppendText(commandLine, kCommandCapacity, at, L"\" ") &&
               AppendText(commandLine, kCommandCapacity, at, arguments)) {
      PROCESS_INFORMATION information{};
      if (start(commandLine, information)) {
        const ScopedHandle process(information.hProcess);
        const ScopedHandle thread(information.hThread);
        DWORD exitCode = kInjectorFailed;
        // The exit code counts only once the wait has succeeded, since a running process reports
        // STILL_ACTIVE. After a timeout the result is Failed, but nothing here ends the process.
        if (WaitForSingleObject(process.Get(), timeoutMs) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process.Get(), &exitCode) && exitCode == kInjectorDone) {
          result = InjectorRun::Done;
        }
      }
    }
  }
  HeapFree(heap, 0, commandLine);
  return result;
}

}  // namespace dw::inject
