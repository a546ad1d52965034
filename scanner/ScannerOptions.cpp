// vtscan's command line; see ScannerOptions.h.
#include "ScannerOptions.h"

#include <cwctype>

namespace dw::scanner {
namespace {

std::optional<uint32_t> JobCount(const std::wstring& text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  uint32_t value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - L'0');
  }
  if (value < 1 || value > kMaxJobs) return std::nullopt;
  return value;
}

ParsedOptions Refused(std::wstring why) { return {std::nullopt, std::move(why)}; }

}  // namespace

ParsedOptions ParseScannerOptions(const std::vector<std::wstring>& arguments) {
  ScannerOptions options;
  bool pathsOnly = false;  // after "--" every argument is a path
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    if (pathsOnly || argument.empty() || argument[0] != L'-' || argument == L"-") {
      if (argument.empty()) return Refused(L"an empty path");
      options.paths.push_back(argument);
    } else if (argument == L"--") {
      pathsOnly = true;
    } else if (argument == L"-h" || argument == L"--help" || argument == L"-?") {
      options.help = true;
    } else if (argument == L"-r" || argument == L"--recursive") {
      options.recursive = true;
    } else if (argument == L"--jobs" || argument == L"-j") {
      if (i + 1 >= arguments.size()) return Refused(argument + L" needs a number");
      const auto jobs = JobCount(arguments[++i]);
      if (!jobs) return Refused(L"--jobs takes a number from 1 to " + std::to_wstring(kMaxJobs));
      options.jobs = *jobs;
    } else if (argument == L"--report") {
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) return Refused(L"--report needs a file name");
      options.report = arguments[++i];
    } else {
      return Refused(L"unknown option " + argument);
    }
  }
  if (!options.help && options.paths.empty()) return Refused(L"no path to scan");
  return {options, {}};
}

const wchar_t* ScannerUsage() {
  return L"Usage: vtscan [-r] [--jobs N] [--report FILE] PATH...\n"
         L"Scans files and folders for dialers with the engine and signatures beside vtscan.exe.\n"
         L"\n"
         L"  -r, --recursive   scan folders with all their subfolders (otherwise only the files in them)\n"
         L"  -j, --jobs N      read and judge files on N threads (1 to 64; default: one per processor)\n"
         L"  --report FILE     also write the findings and the summary to FILE; the file is written\n"
         L"                    whole at the end, or not at all when the scan fails or is aborted\n"
         L"  -h, --help        show this text\n"
         L"\n"
         L"Each finding is one line: \"PATH: NAME CATEGORY\" (CATEGORY: RAS, TAPI, CAPI, company or\n"
         L"other; a member of a ZIP archive as ARCHIVE/MEMBER). A summary follows, with the files that\n"
         L"could not be read, were too large to be read whole (over 64 MB) or were malformed programs;\n"
         L"those never stop the scan. Ctrl+C or Ctrl+Break aborts the scan.\n"
         L"\n"
         L"Exit code: 0 no dialer found, 1 dialers found, 2 error (bad arguments, a path that cannot\n"
         L"be read, the engine missing, the report not written, the scan aborted).\n";
}

}  // namespace dw::scanner
