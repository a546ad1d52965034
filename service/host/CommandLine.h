// The service program's command line: "/install" or "/uninstall" with an edition key, the
// "SILENT" and "/shellextension" switches, "/console" with a key for a foreground run, and
// "/protectfolders" with a key, the setup's step that gives the program folder and the data
// folders their access list. Each switch is a whole argument, compared without regard to case.
#pragma once

#include <string>
#include <vector>

#include "Editions.h"

namespace dw::service {

enum class RunMode { Service, Install, Uninstall, Console, ProtectFolders };

struct ParsedCommandLine {
  RunMode Mode = RunMode::Service;
  const Edition* Target = nullptr;  // install, uninstall, console, protect folders: the first key found in table order
  bool Silent = false;
  bool ShellExtension = false;
};

ParsedCommandLine ParseCommandLine(const std::vector<std::wstring>& arguments);

}  // namespace dw::service
