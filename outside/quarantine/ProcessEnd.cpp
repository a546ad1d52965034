// Ending a running dialer before its file is quarantined; see ProcessEnd.h.
#include "ProcessEnd.h"

#include <windows.h>
#include <tlhelp32.h>

#include "Handle.h"

namespace dw::quarantine {
namespace {

constexpr DWORD kEndWaitMs = 5000;

// Compares full paths, ignoring case, over the module list, which includes the program's own file.
// A process that cannot be listed counts as not having the file.
bool ProcessHasFile(uint32_t processId, const std::wstring& path) {
  ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId));
  if (!snapshot) return false;
  MODULEENTRY32W module{};
  module.dwSize = sizeof(module);
  for (BOOL more = Module32FirstW(snapshot.Get(), &module); more; more = Module32NextW(snapshot.Get(), &module)) {
    if (lstrcmpiW(module.szExePath, path.c_str()) == 0) return true;
  }
  return false;
}

}  // namespace

void EndProcessRunning(uint32_t processId, const std::wstring& path) {
  if (processId == 0 || processId == GetCurrentProcessId() || !ProcessHasFile(processId, path)) return;
  ScopedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId));
  if (!process) return;
  // Termination completes asynchronously, so this waits up to five seconds for the process to be
  // gone. A timeout is not reported to the caller.
  if (TerminateProcess(process.Get(), 1)) WaitForSingleObject(process.Get(), kEndWaitMs);
}

}  // namespace dw::quarantine
