// vtdwsentry.exe: the tray guard. One per session; it hosts interception for the machine and
// alerts the user when a program tries to dial.
#include <windows.h>

#include <string>
#include <vector>

#include "AlertDesk.h"
#include "CommandLine.h"
#include "CrashHandler.h"
#include "Decisions.h"
#include "FileSystem.h"
#include "GuardForm.h"
#include "GuardMessages.h"
#include "Handle.h"

namespace {

int RunGuard(HINSTANCE instance) {
  dw::ScopedHandle single(CreateMutexW(nullptr, FALSE, dw::guard::kGuardMutex));
  if (!single || GetLastError() == ERROR_ALREADY_EXISTS) return 0;  // a guard runs already

  const std::wstring programPath = dw::ProgramPath();
  dw::guard::TDWGuardForm form(std::move(single), programPath, dw::ProgramArguments());
  dw::guard::SetTextSource([texts = form.Texts()](const wchar_t* key) { return texts->Get(key); });
  dw::guard::SetAlertPresenter(&dw::guard::ShowAlert);

  if (!form.Create(instance)) return 1;
  form.Run();
  // Callbacks may still run on library threads until the process ends: no more alerts.
  dw::guard::EndAlerts();
  dw::guard::CloseAlerts();
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  dw::ui::InstallCrashHandler(L"vtdwsentry");
  try {
    return RunGuard(instance);
  } catch (...) {
    return 1;
  }
}
