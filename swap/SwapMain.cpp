// vtswap.exe: the replacement tool. Without a window, it finishes what a running program of the
// suite cannot do itself: it installs an update's files that waited in a temporary folder,
// restarts a service, and starts the guard. It reports nothing and always ends with 0.
#include <windows.h>

#include <string>
#include <vector>

#include "CommandLine.h"
#include "FileSystem.h"
#include "FolderInstall.h"
#include "GuardStart.h"
#include "Handle.h"
#include "ServiceRestart.h"
#include "SwapCommandLine.h"

namespace {

void RunActions() {
  // The program folder is the tool's own; files are only ever installed below it.
  const std::wstring programFolder = dw::WithBackslash(dw::LinkedModuleFolder());
  if (programFolder.empty()) return;
  const std::wstring temporary = dw::TemporaryFolder();
  const std::wstring defaultFolder = temporary.empty() ? std::wstring() : temporary + L"vttemp\\";
  for (const auto& action : dw::swap::ReadSwapActions(dw::ProgramArguments(), defaultFolder)) {
    switch (action.Kind) {
      case dw::swap::SwapActionKind::RestartService:
        dw::swap::RestartService(action.Value);
        break;
      case dw::swap::SwapActionKind::StartGuard:
        dw::swap::StartGuardAfterDelay(programFolder);
        break;
      case dw::swap::SwapActionKind::InstallFromFolder:
        dw::swap::InstallFromFolder(action.Value, programFolder);
        break;
    }
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    RunActions();
  } catch (...) {
    // Every failure is silent.
  }
  return 0;
}
