// Where vtscan writes; see ScannerOutput.h.
#include "ScannerOutput.h"

#include <windows.h>

#include "PendingReport.h"

namespace dw::scanner {
namespace {

void WriteTo(DWORD which, const std::wstring& line) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  const std::wstring text = line + L"\r\n";
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(handle, &mode)) {
    WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  const std::string bytes = Utf8(text);
  WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

void StandardOutput::Line(const std::wstring& line) { WriteTo(STD_OUTPUT_HANDLE, line); }
void StandardOutput::Error(const std::wstring& line) { WriteTo(STD_ERROR_HANDLE, line); }

}  // namespace dw::scanner
