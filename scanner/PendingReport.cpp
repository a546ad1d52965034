// A report file written whole or not at all; see PendingReport.h.
#include "PendingReport.h"

#include <windows.h>

namespace dw::scanner {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  }
  return bytes;
}

PendingReport::~PendingReport() { Discard(); }

bool PendingReport::Open(const std::wstring& target) {
  Discard();
  wchar_t full[MAX_PATH * 4];
  const DWORD length = GetFullPathNameW(target.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
  if (length == 0 || length >= std::size(full)) return false;
  target_ = full;
  // Beside the target, so that the rename stays on its volume; the process id keeps two scans
  // writing the same report apart.
  temporary_ = target_ + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  file_.Reset(CreateFileW(temporary_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr));
  failed_ = false;
  if (!file_) temporary_.clear();
  return static_cast<bool>(file_);
}

void PendingReport::AddLine(const std::wstring& line) {
  if (!file_ || failed_) return;
  const std::string bytes = Utf8(line) + "\r\n";
  DWORD written = 0;
  if (!WriteFile(file_.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    failed_ = true;
  }
}

bool PendingReport::Commit() {
  if (!file_) return false;
  const bool flushed = !failed_ && FlushFileBuffers(file_.Get());
  file_.Reset();
  if (flushed && MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    temporary_.clear();
    return true;
  }
  Discard();
  return false;
}

void PendingReport::Discard() {
  file_.Reset();
  if (!temporary_.empty()) DeleteFileW(temporary_.c_str());
  temporary_.clear();
}

}  // namespace dw::scanner
