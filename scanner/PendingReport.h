// A report file written whole or not at all: the lines go to a temporary file beside the target,
// which takes the target's name only when Commit succeeds. Anything else (Discard, destruction,
// a failed write) removes the temporary file and leaves an earlier report of that name as it was.
#pragma once

#include <string>

#include "Handle.h"

namespace dw::scanner {

class PendingReport {
 public:
  PendingReport() = default;
  ~PendingReport();
  PendingReport(const PendingReport&) = delete;
  PendingReport& operator=(const PendingReport&) = delete;

  // Creates the temporary file beside `target` (UTF-8, with CR LF line ends); false when it cannot.
  bool Open(const std::wstring& target);
  bool IsOpen() const { return static_cast<bool>(file_); }
  void AddLine(const std::wstring& line);
  // Flushes, closes and renames over the target; false (and nothing left behind) when any step failed.
  bool Commit();
  void Discard();

  const std::wstring& TemporaryPath() const { return temporary_; }

 private:
  std::wstring target_;
  std::wstring temporary_;
  ScopedFileHandle file_;
  bool failed_ = false;
};

// UTF-16 text as UTF-8.
std::string Utf8(const std::wstring& text);

}  // namespace dw::scanner
