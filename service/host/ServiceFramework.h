// The service program's own small framework: running editions for the service control manager,
// installing and uninstalling one edition (with a message box unless "SILENT" is given), and a
// console mode that runs one edition in the foreground for debugging and tests.
#pragma once

#include <vector>

#include "Editions.h"

namespace dw::service {

struct InstallOptions {
  bool Silent = false;
  bool ShellExtension = false;
};

// Hands the editions to the service control manager; returns when all have stopped.
int RunServiceDispatcher(const std::vector<const Edition*>& editions);
int InstallEdition(const Edition& edition, const InstallOptions& options);
int UninstallEdition(const Edition& edition, const InstallOptions& options);
// Starts the edition and runs it until Ctrl+C, Ctrl+Break or the console closes.
int RunConsole(const Edition& edition);

}  // namespace dw::service
