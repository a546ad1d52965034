// One vtscan run: checks the paths, loads engine.dll from the given folder, scans the paths with
// one ScanDirectory call, prints each finding and the summary, and writes the report file.
#pragma once

#include <cstdint>
#include <string>

#include "ScannerOptions.h"
#include "ScannerOutput.h"

namespace dw::scanner {

inline constexpr int kExitClean = 0;
inline constexpr int kExitFound = 1;
inline constexpr int kExitError = 2;

struct ScanTally {
  uint64_t files = 0;       // files announced by the engine
  uint64_t found = 0;       // findings printed
  uint64_t unreadable = 0;  // could not be opened or read
  uint64_t partial = 0;     // too large to be read whole
  uint64_t malformed = 0;   // started as a program but were none
  uint64_t errors = 0;      // paths on the command line that could not be scanned
};

// The exit code: kExitError when anything failed or the scan was aborted, else kExitFound when
// something was found, else kExitClean.
int RunFolderScanner(const ScannerOptions& options, const std::wstring& engineFolder, ScannerOutput& output);

// A finding's line: "PATH: NAME CATEGORY".
std::wstring FindingLine(const std::wstring& object, const std::wstring& name, uint8_t category);

}  // namespace dw::scanner
