// vthost.exe: the protection service. With no switch it runs under the service control manager
// (all five editions registered, whichever is installed is started); "/install" and "/uninstall"
// with an edition key install or remove that edition; "/console" with a key runs it in the
// foreground; "/protectfolders" with a key gives the program folder and the edition's data folders
// their access list (the setup runs it).
#include <windows.h>

#include <string>
#include <vector>

#include "host/CommandLine.h"
#include "host/FolderProtection.h"
#include "OsUnit.h"
#include "host/ServiceFramework.h"
#include "commands/ServiceSetup.h"
#include "host/ServiceState.h"
#include "Trace.h"

int wmain(int argc, wchar_t** argv) {
  using namespace dw::service;
  dw::SetTracePrefix(L"vthost: ");
  ServiceState();  // folder, path, system kind and whitelist, before any thread starts

  // Windows 9x, or a limited token on Vista and later: nothing this program could do.
  const uint8_t kind = ServiceState().OsKind;
  if (dw::IsWindows9x(kind) || (kind > 7 && dw::GetElevationType() == 3)) return 0;

  const ParsedCommandLine command = ParseCommandLine(std::vector<std::wstring>(argv + 1, argv + argc));
  InstallServiceParts();
  switch (command.Mode) {
    case RunMode::Service: {
      std::vector<const Edition*> all;
      for (const auto& edition : Editions()) all.push_back(&edition);
      return RunServiceDispatcher(all);
    }
    case RunMode::Install:
      return command.Target ? InstallEdition(*command.Target, {command.Silent, command.ShellExtension}) : 0;
    case RunMode::Uninstall:
      return command.Target ? UninstallEdition(*command.Target, {command.Silent, command.ShellExtension}) : 0;
    case RunMode::Console:
      return command.Target ? RunConsole(*command.Target) : 2;
    case RunMode::ProtectFolders:
      return command.Target && ProtectSuiteFolders(command.Target->ProductKey, ServiceState().AppDir, true) ? 0 : 1;
  }
  return 0;
}
