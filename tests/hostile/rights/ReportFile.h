// Test support for the programs of the rights attacks: a line report that a helper process (the
// genuine monitor, the injected library) appends to and the test reads while it is written.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "Handle.h"

namespace dwtest {

class ReportWriter {
 public:
  explicit ReportWriter(const std::wstring& path)
      : file_(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  // One line, written through at once so that a reader sees it.
  void Line(const std::wstring& text) {
    std::lock_guard guard(lock_);
    const std::wstring line = text + L"\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), size, nullptr, nullptr);
    DWORD written = 0;
    if (file_) WriteFile(file_.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }

 private:
  dw::ScopedFileHandle file_;
  std::mutex lock_;
};

// The lines written so far; none when the file is not there (yet).
inline std::vector<std::wstring> ReadReport(const std::wstring& path) {
  std::vector<std::wstring> lines;
  dw::ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return lines;
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr) && read != 0) bytes.append(buffer, read);
  size_t start = 0;
  for (size_t end = bytes.find('\n'); end != std::string::npos; start = end + 1, end = bytes.find('\n', start)) {
    const std::string line = bytes.substr(start, end - start);
    std::wstring wide(line.size(), L'\0');
    wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                                        wide.data(), static_cast<int>(wide.size()))));
    lines.push_back(wide);
  }
  return lines;
}

}  // namespace dwtest
