// Where vtscan writes: its lines to standard output and its complaints to standard error, each
// as UTF-16 to a console and as UTF-8 to a file or pipe.
#pragma once

#include <string>

namespace dw::scanner {

class ScannerOutput {
 public:
  virtual ~ScannerOutput() = default;
  virtual void Line(const std::wstring& line) = 0;
  virtual void Error(const std::wstring& line) = 0;
};

// Standard output and standard error of the process.
class StandardOutput : public ScannerOutput {
 public:
  void Line(const std::wstring& line) override;
  void Error(const std::wstring& line) override;
};

}  // namespace dw::scanner
