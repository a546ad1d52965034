// vtscan's command line: vtscan [-r] [--jobs N] [--report FILE] PATH...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dw::scanner {

inline constexpr uint32_t kMaxJobs = 64;  // the engine's largest worker count

struct ScannerOptions {
  bool help = false;
  bool recursive = false;   // -r: folders with their subfolders; otherwise only the files in them
  uint32_t jobs = 0;        // worker threads; 0: one per processor
  std::wstring report;      // --report FILE: the findings and the summary, written whole or not at all
  std::vector<std::wstring> paths;
};

struct ParsedOptions {
  std::optional<ScannerOptions> options;
  std::wstring error;  // why the arguments were refused, when options is empty
};

// The arguments after the program's name.
ParsedOptions ParseScannerOptions(const std::vector<std::wstring>& arguments);

// What --help prints.
const wchar_t* ScannerUsage();

}  // namespace dw::scanner
