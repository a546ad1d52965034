// Starting the guard once; see GuardStarter.h.
#include "GuardStarter.h"

#include <windows.h>
#include <shellapi.h>

#include "GuardAutostart.h"
#include "GuardMessages.h"

namespace dw::wizard {

bool TGuardStarter::StartOnce() {
  if (ScopedHandle(OpenMutexW(SYNCHRONIZE, FALSE, guard::kGuardMutex))) return false;
  if (started_ && WaitForSingleObject(started_.Get(), 0) == WAIT_TIMEOUT) return false;
  if (!console::PlainFileExists(guardPath_)) return false;
  const std::wstring quoted = L"\"" + guardPath_ + L"\"";
  SHELLEXECUTEINFOW start{};
  start.cbSize = sizeof(start);
  start.fMask = SEE_MASK_NOCLOSEPROCESS;
  start.lpFile = quoted.c_str();
  start.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&start)) return false;
  started_.Reset(start.hProcess);
  return true;
}

}  // namespace dw::wizard
