// Test support for the console's end-to-end tests: vtdialward.exe started from the suite folder,
// its windows found by class and caption, and its controls pressed and read the way automation
// clients reach them (window messages; list view rows through the process's own memory).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "GuardDriver.h"
#include "Handle.h"

namespace consoletest {

using guardtest::Control;
using guardtest::Controls;
using guardtest::FindControl;
using guardtest::WaitFor;
using guardtest::WindowText;

inline constexpr wchar_t kConsoleClass[] = L"TaDialWard";
inline constexpr wchar_t kScanSetClass[] = L"TaSelectFolder";

inline bool Visible(HWND window) { return window != nullptr && IsWindowVisible(window); }

class ConsoleProcess {
 public:
  explicit ConsoleProcess(const std::wstring& arguments = L"", const std::wstring& folder = guardtest::Folder()) {
    std::wstring line = L"\"" + folder + L"vtdialward.exe\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &info)) {
      process_.Reset(info.hProcess);
      processId_ = info.dwProcessId;
      dw::ScopedHandle thread(info.hThread);
    }
  }
  ~ConsoleProcess() { Close(); }

  HANDLE Handle() const { return process_.Get(); }
  DWORD Id() const { return processId_; }
  bool Ended(DWORD limitMs) const { return process_ && WaitForSingleObject(process_.Get(), limitMs) == WAIT_OBJECT_0; }

  // The main window once it is showing.
  HWND Window(DWORD limitMs = 60000) const {
    HWND window = nullptr;
    WaitFor(
        [&] {
          window = FindWindowW(kConsoleClass, nullptr);
          return Visible(window);
        },
        limitMs);
    return Visible(window) ? window : nullptr;
  }

  bool Close() {
    if (!process_ || Ended(0)) return true;
    if (const HWND window = FindWindowW(kConsoleClass, nullptr)) PostMessageW(window, 1058, 0, 0);
    if (Ended(60000)) return true;
    TerminateProcess(process_.Get(), 1);
    Ended(10000);
    return false;
  }

 private:
  dw::ScopedHandle process_;
  DWORD processId_ = 0;
};

struct WindowSearch {
  DWORD processId;
  const wchar_t* className;
  const wchar_t* caption;
  HWND found;
};

inline BOOL CALLBACK MatchTopWindow(HWND window, LPARAM parameter) {
  auto& wanted = *reinterpret_cast<WindowSearch*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t className[64] = {};
  GetClassNameW(window, className, ARRAYSIZE(className));
  if (owner == wanted.processId && IsWindowVisible(window) && _wcsicmp(className, wanted.className) == 0 &&
      (wanted.caption == nullptr || WindowText(window) == wanted.caption)) {
    wanted.found = window;
    return FALSE;
  }
  return TRUE;
}

// A visible top-level window of the class (and caption, when given) that belongs to the process.
inline HWND TopWindow(DWORD processId, const wchar_t* className, const wchar_t* caption = nullptr,
                      DWORD limitMs = 30000) {
  WindowSearch search{processId, className, caption, nullptr};
  WaitFor(
      [&] {
        search.found = nullptr;
        EnumWindows(&MatchTopWindow, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
      },
      limitMs);
  return search.found;
}

inline void Click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }
inline void PostClick(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

// Memory in the console's process, for list view messages that carry pointers.
class RemoteBuffer {
 public:
  RemoteBuffer(DWORD processId, size_t size)
      : process_(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId)),
        size_(size) {
    if (process_) address_ = VirtualAllocEx(process_.Get(), nullptr, size, MEM_COMMIT, PAGE_READWRITE);
  }
  ~RemoteBuffer() {
    if (address_) VirtualFreeEx(process_.Get(), address_, 0, MEM_RELEASE);
  }
  void* Address() const { return address_; }
  bool Write(const void* data, size_t size, size_t offset = 0) const {
    return address_ && WriteProcessMemory(process_.Get(), static_cast<char*>(address_) + offset, data, size, nullptr);
  }
  bool Read(void* data, size_t size, size_t offset = 0) const {
    return address_ && ReadProcessMemory(process_.Get(), static_cast<char*>(address_) + offset, data, size, nullptr);
  }

 private:
  dw::ScopedHandle process_;
  size_t size_;
  void* address_ = nullptr;
};

struct ListRow {
  std::wstring caption;
  std::wstring detail;
  bool checked;
};

inline std::vector<ListRow> ListRows(HWND list, DWORD processId) {
  std::vector<ListRow> rows;
  constexpr size_t kTextChars = 1024;
  RemoteBuffer buffer(processId, sizeof(LVITEMW) + kTextChars * sizeof(wchar_t));
  if (!buffer.Address()) return rows;
  const LRESULT count = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
  for (int item = 0; item < count; ++item) {
    ListRow row{};
    for (int column = 0; column < 2; ++column) {
      LVITEMW request{};
      request.iSubItem = column;
      request.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(buffer.Address()) + sizeof(LVITEMW));
      request.cchTextMax = kTextChars;
      buffer.Write(&request, sizeof(request));
      const LRESULT length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item),
                                          reinterpret_cast<LPARAM>(buffer.Address()));
      std::wstring text(static_cast<size_t>(length > 0 ? length : 0), L'\0');
      if (length > 0) buffer.Read(text.data(), text.size() * sizeof(wchar_t), sizeof(LVITEMW));
      (column == 0 ? row.caption : row.detail) = text;
    }
    row.checked = ((SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_STATEIMAGEMASK) >> 12) - 1) == 1;
    rows.push_back(row);
  }
  return rows;
}

inline bool SetRowChecked(HWND list, DWORD processId, int item, bool checked) {
  RemoteBuffer buffer(processId, sizeof(LVITEMW));
  LVITEMW state{};
  state.stateMask = LVIS_STATEIMAGEMASK;
  state.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
  return buffer.Write(&state, sizeof(state)) &&
         SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(buffer.Address()));
}

inline std::vector<std::wstring> ListBoxEntries(HWND list) {
  std::vector<std::wstring> entries;
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (int i = 0; i < count; ++i) {
    wchar_t text[MAX_PATH * 2] = {};
    // LB_GETTEXT of a list without owner drawing carries its text across processes.
    if (SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0) < static_cast<LRESULT>(ARRAYSIZE(text))) {
      SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    }
    entries.push_back(text);
  }
  return entries;
}

}  // namespace consoletest
