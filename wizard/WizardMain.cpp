// vtdwassist.exe: the first-run Security Wizard. It updates the suite, scans for dialers and turns
// on the guard, one page after the other. One per session.
#include <windows.h>

#include <string>

#include "CrashHandler.h"
#include "ElevationRestart.h"
#include "FileSystem.h"
#include "GuardMessages.h"
#include "Handle.h"
#include "ProductRegistry.h"
#include "WizardWindow.h"
#include "WorkingFolders.h"

namespace {

// The wizard's single-instance mutex "vantrel_update"; null when another wizard holds it.
dw::ScopedHandle AcquireInstance() {
  dw::ScopedHandle mutex(CreateMutexW(nullptr, FALSE, dw::guard::kWizardMutex));
  if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) return {};
  return mutex;
}

int RunWizard(HINSTANCE instance) {
  dw::SetProductKey(dw::kDialWardProductKey);
  dw::ScopedHandle instanceMutex = AcquireInstance();
  if (!instanceMutex) return 0;  // a wizard runs already

  const std::wstring programPath = dw::ProgramPath();
  const std::wstring programFolder = dw::ModuleFolderOf(reinterpret_cast<const void*>(&RunWizard));
  if (dw::NeedsElevatedRestart(programPath, programFolder)) {
    // The elevated wizard must not find this one's mutex.
    instanceMutex.Reset();
    if (dw::StartAgain(programPath)) return 0;
    instanceMutex = AcquireInstance();
    if (!instanceMutex) return 0;
  }
  dw::AddMissingFolderValues();
  dw::wizard::TDWWizardMainForm window(programFolder, dw::ResolveWorkingFolders(programFolder));
  if (!window.Create(instance)) return 1;
  return window.Run();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  dw::ui::InstallCrashHandler(L"vtdwassist");
  try {
    return RunWizard(instance);
  } catch (...) {
    return 1;
  }
}
