// The service program's command line; see CommandLine.h.
#include "CommandLine.h"

#include <windows.h>

namespace dw::service {
namespace {

// Derives the run mode, switches and edition by looking each known word up in the argument list,
// so the order of arguments does not matter and unknown ones are ignored.
bool Has(const std::vector<std::wstring>& arguments, const wchar_t* wanted) {
  for (const auto& argument : arguments) {
    if (_wcsicmp(argument.c_str(), wanted) == 0) return true;
  }
  return false;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::wstring>& arguments) {
  ParsedCommandLine parsed;
  if (Has(arguments, L"/install")) {
    parsed.Mode = RunMode::Install;
  } else if (Has(arguments, L"/uninstall")) {
    parsed.Mode = RunMode::Uninstall;
  } else if (Has(arguments, L"/console")) {
    parsed.Mode = RunMode::Console;
  } else if (Has(arguments, L"/protectfolders")) {
    parsed.Mode = RunMode::ProtectFolders;
  }
  parsed.Silent = Has(arguments, L"SILENT") || Has(arguments, L"/SILENT");
  parsed.ShellExtension = Has(arguments, L"/shellextension");
  if (parsed.Mode != RunMode::Service) {
    for (const auto& edition : Editions()) {
      if (Has(arguments, edition.Key)) {
        parsed.Target = &edition;
        break;
      }
    }
  }
  return parsed;
}

}  // namespace dw::service
