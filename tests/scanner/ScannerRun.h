// Running vtscan.exe from the test's folder and reading what it printed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace dwtest {

struct ScannerResult {
  bool started = false;
  DWORD exitCode = 0;
  std::vector<std::string> lines;  // standard output and standard error, line by line

  bool Has(const std::string& line) const;
  // The lines that start with `prefix`.
  std::vector<std::string> Starting(const std::string& prefix) const;
  // The number after "<label>: " in the summary; -1 when there is no such line.
  long long Count(const std::string& label) const;
};

// Runs "vtscan.exe <arguments>" and waits for it.
ScannerResult RunScanner(const std::wstring& arguments);

// Splits text into lines without their CR LF.
std::vector<std::string> Lines(const std::string& text);

std::string Narrow(const std::wstring& text);  // UTF-8

}  // namespace dwtest
