// vtscan.exe: the command-line dialer scanner. See ScannerOptions.h for its arguments and
// FolderScanner.h for what a run does.
#include <windows.h>

#include <string>
#include <vector>

#include "FolderScanner.h"
#include "ScanAbort.h"
#include "ScannerOptions.h"
#include "ScannerOutput.h"

namespace {

std::wstring OwnFolder() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

}  // namespace

int wmain(int argc, wchar_t** argv) try {
  using namespace dw::scanner;
  StandardOutput output;
  const std::vector<std::wstring> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParsedOptions parsed = ParseScannerOptions(arguments);
  if (!parsed.options) {
    output.Error(L"vtscan: " + parsed.error);
    output.Error(L"Try \"vtscan --help\".");
    return kExitError;
  }
  if (parsed.options->help) {
    std::wstring usage = ScannerUsage();
    if (!usage.empty() && usage.back() == L'\n') usage.pop_back();
    output.Line(usage);
    return kExitClean;
  }
  InstallAbortHandler();
  return RunFolderScanner(*parsed.options, OwnFolder(), output);
} catch (...) {
  return dw::scanner::kExitError;
}
