// vtdialward.exe: the console. One per session; it shows the protection's state, scans for
// dialers and acts on what it finds.
#include <windows.h>

#include <string>
#include <vector>

#include "CommandLine.h"
#include "ConsoleWindow.h"
#include "CrashHandler.h"
#include "ElevationRestart.h"
#include "FileSystem.h"
#include "ProductRegistry.h"
#include "RegistryTree.h"
#include "SingleInstance.h"
#include "SuiteLibraries.h"
#include "WorkingFolders.h"

namespace {

constexpr wchar_t kVirtualStore[] = L"Software\\Classes\\VirtualStore\\MACHINE";

bool HasArgument(const std::vector<std::wstring>& arguments, const wchar_t* wanted) {
  for (const std::wstring& argument : arguments) {
    if (_wcsicmp(dw::console::TrimmedArgument(argument).c_str(), wanted) == 0) return true;
  }
  return false;
}

// A per-user copy of the product key, made by the system for a program that was not elevated,
// would hide the machine's values from this user's later starts.
void RemoveVirtualisedProductKey() {
  const std::wstring key = std::wstring(kVirtualStore) + dw::ProductKey();
  dw::DeleteKeyTree(HKEY_CURRENT_USER, key);
}

void InitialiseEngine(const dw::WorkingFolders& folders) {
  const dw::EngineLibrary& engine = dw::EngineLibrary::Instance();
  const dw::engine::Exports& exports = engine.Exports();
  if (exports.Init) exports.Init();
  engine.SetFolders(folders.temporary, folders.quarantine);
  if (exports.RefreshQuarantineList) exports.RefreshQuarantineList();
}

int RunConsole(HINSTANCE instance) {
  dw::SetProductKey(dw::kDialWardProductKey);
  if (!dw::console::AcquireSingleInstance()) return 0;  // a console runs already

  const std::wstring programPath = dw::ProgramPath();
  const std::wstring programFolder = dw::ModuleFolderOf(reinterpret_cast<const void*>(&RunConsole));
  const std::vector<std::wstring> arguments = dw::ProgramArguments();
  if (!HasArgument(arguments, L"/NONSERVICE") && dw::NeedsElevatedRestart(programPath, programFolder)) {
    dw::console::ReleaseSingleInstance();
    if (dw::StartAgain(programPath)) return 0;
    if (!dw::console::AcquireSingleInstance()) return 0;
  }
  RemoveVirtualisedProductKey();
  dw::AddMissingFolderValues();
  const dw::WorkingFolders folders = dw::ResolveWorkingFolders(programFolder);
  dw::console::TaDialWard window(programFolder, arguments, folders);
  if (!window.Create(instance)) return 1;
  // The Security Status page does without the engine: it starts once the window shows.
  return window.Run([&folders] { InitialiseEngine(folders); });
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  dw::ui::InstallCrashHandler(L"vtdialward");
  try {
    return RunConsole(instance);
  } catch (...) {
    return 1;
  }
}
