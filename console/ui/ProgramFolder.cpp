// The running program's file and folder.
#include "ProgramFolder.h"

#include <windows.h>

namespace dw::ui {

// GetModuleFileNameW returns the full buffer size when the path was cut, so only a smaller result
// is complete. The buffer doubles from 260 up to 33280 characters; after that, or on failure, the
// result is empty.
std::wstring ProgramFile() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

// Keeps the last separator, so a file name can be appended directly. An empty path gives an empty
// folder.
std::wstring ProgramFolder() {
  std::wstring path = ProgramFile();
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

}  // namespace dw::ui
