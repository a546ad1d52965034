// Running vtscan.exe from the test's folder; see ScannerRun.h.
#include "ScannerRun.h"

#include "RunProcess.h"

namespace dwtest {

bool ScannerResult::Has(const std::string& line) const {
  for (const auto& candidate : lines) {
    if (candidate == line) return true;
  }
  return false;
}

std::vector<std::string> ScannerResult::Starting(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const auto& line : lines) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

long long ScannerResult::Count(const std::string& label) const {
  const auto found = Starting(label + ": ");
  if (found.size() != 1) return -1;
  return std::stoll(found.front().substr(label.size() + 2));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}

ScannerResult RunScanner(const std::wstring& arguments) {
  const auto run = dw::test::RunProcess(L"\"" + dw::test::ProgramFolder() + L"vtscan.exe\" " + arguments, 120000);
  ScannerResult result;
  result.started = run.started;
  result.exitCode = run.exitCode;
  result.lines = Lines(run.output);
  return result;
}

}  // namespace dwtest
