// The system's open and save dialogs as the console asks them.
#pragma once

#include <windows.h>

#include <string>

namespace dw::console {

struct FileQuestion {
  HWND owner = nullptr;
  std::wstring filterName;  // e.g. "Text Files"
  std::wstring pattern;     // e.g. "*.txt"
  std::wstring title;       // empty: the system's
  std::wstring folder;      // where the dialog opens; empty: the system's choice
  std::wstring proposed;    // the file name filled in
  const wchar_t* extension = nullptr;  // added to a name typed without one
};

// The chosen path; empty when the dialog was cancelled. A save asks before replacing a file; an
// open takes only existing files.
std::wstring AskSavePath(const FileQuestion& question);
std::wstring AskOpenPath(const FileQuestion& question);

}  // namespace dw::console
