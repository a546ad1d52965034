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

  // The main window once it is showing and handles messages: its pages are built by then (the
  // window shows before them).
  HWND Window(DWORD limitMs = 60000) const {
    HWND window = nullptr;
    WaitFor(
        [&] {
          window = FindWindowW(kConsoleClass, nullptr);
          return Visible(window);
        },
        limitMs);
    DWORD_PTR ignored = 0;
    if (!Visible(window) || !SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, limitMs, &ignored)) return nullptr;
    return window;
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

// The first control of the class and caption that shows: the hidden pages hold controls alike.
inline HWND FindVisibleControl(HWND parent, const wchar_t* className, const std::wstring& text) {
  for (const Control& control : Controls(parent)) {
    if (_wcsicmp(control.className.c_str(), className) == 0 && control.text == text && Visible(control.window)) {
      return control.window;
    }
  }
  return nullptr;
}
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

// The texts of columns first to last of every row, as a screen reader reads them.
inline std::vector<std::vector<std::wstring>> ListTexts(HWND list, DWORD processId, int first, int last) {
  std::vector<std::vector<std::wstring>> rows;
  constexpr size_t kTextChars = 1024;
  RemoteBuffer buffer(processId, sizeof(LVITEMW) + kTextChars * sizeof(wchar_t));
  if (!buffer.Address()) return rows;
  const LRESULT count = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
  for (int item = 0; item < count; ++item) {
    std::vector<std::wstring> row;
    for (int column = first; column <= last; ++column) {
      LVITEMW request{};
      request.iSubItem = column;
      request.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(buffer.Address()) + sizeof(LVITEMW));
      request.cchTextMax = kTextChars;
      buffer.Write(&request, sizeof(request));
      const LRESULT length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item),
                                          reinterpret_cast<LPARAM>(buffer.Address()));
      std::wstring text(static_cast<size_t>(length > 0 ? length : 0), L'\0');
      if (length > 0) buffer.Read(text.data(), text.size() * sizeof(wchar_t), sizeof(LVITEMW));
      row.push_back(text);
    }
    rows.push_back(row);
  }
  return rows;
}

inline std::vector<ListRow> ListRows(HWND list, DWORD processId) {
  std::vector<ListRow> rows;
  const auto texts = ListTexts(list, processId, 0, 1);
  for (size_t item = 0; item < texts.size(); ++item) {
    const LRESULT state = SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_STATEIMAGEMASK);
    rows.push_back({texts[item][0], texts[item][1], ((state >> 12) - 1) == 1});
  }
  return rows;
}

// Selects exactly the given rows, as a click and Ctrl+clicks would.
inline bool SelectRows(HWND list, DWORD processId, const std::vector<int>& rows) {
  RemoteBuffer buffer(processId, sizeof(LVITEMW));
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  if (!buffer.Write(&state, sizeof(state)) || !SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                                                             reinterpret_cast<LPARAM>(buffer.Address()))) {
    return false;
  }
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  for (int row : rows) {
    if (!buffer.Write(&state, sizeof(state)) ||
        !SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(buffer.Address()))) {
      return false;
    }
  }
  return true;
}

inline std::vector<int> SelectedRows(HWND list) {
  std::vector<int> rows;
  for (LRESULT row = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED); row >= 0;
       row = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED)) {
    rows.push_back(static_cast<int>(row));
  }
  return rows;
}

// Answers the system's open or save dialog that `processId` shows with `path`.
inline bool AnswerFileDialog(DWORD processId, const std::wstring& path) {
  const HWND dialog = TopWindow(processId, L"#32770", nullptr, 20000);
  if (!dialog) return false;
  // The file name field: the combo box of newer dialogs (cmb13) or the plain edit (edt1).
  HWND name = GetDlgItem(dialog, 0x47c);
  if (!name) name = GetDlgItem(dialog, 0x480);
  if (!name) return false;
  SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  return WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 20000);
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

inline std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

struct ScanSet {
  HWND dialog = nullptr;
  std::string error;  // empty when the dialog is ready for "OK"
};

// Opens the scan-set dialog as the tray menu does (1064), puts `folder` in place of the drives
// (nothing when it is empty) through the system's folder browser, and sets the memory box.
inline ScanSet PrepareScanSet(const ConsoleProcess& console, HWND window, const std::wstring& folder, bool memory) {
  ScanSet set;
  PostMessageW(window, 1064, 0, 0);
  set.dialog = TopWindow(console.Id(), kScanSetClass);
  if (!set.dialog) return {nullptr, "the scan-set dialog did not open"};
  const HWND objects = FindControl(set.dialog, L"ListBox", L"");
  if (!objects) return {nullptr, "the scan-set dialog has no object list"};
  SendMessageW(objects, LB_SETSEL, TRUE, -1);
  Click(FindControl(set.dialog, L"Button", L"Remove folder"));
  if (!ListBoxEntries(objects).empty()) return {nullptr, "\"Remove folder\" left entries"};
  if (!folder.empty()) {
    // "Add folder" opens the system's folder browser, whose edit box takes a typed path.
    PostClick(FindControl(set.dialog, L"Button", L"Add folder"));
    const HWND browser = TopWindow(console.Id(), L"#32770", nullptr);
    if (!browser) return {nullptr, "the folder browser did not open"};
    HWND edit = nullptr;
    std::wstring seen;
    for (const Control& control : Controls(browser)) {
      seen += control.className + L" \"" + control.text + L"\"; ";
      if (_wcsicmp(control.className.c_str(), L"Edit") == 0) edit = control.window;
    }
    if (!edit) return {nullptr, "the folder browser has no edit box: " + Narrow(seen)};
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
    PostClick(FindControl(browser, L"Button", L"OK"));
    if (!WaitFor([&] { return ListBoxEntries(objects).size() == 1; }, 20000)) return {nullptr, "no folder was added"};
    const auto withSlash = [](std::wstring path) { return path.empty() || path.back() == L'\\' ? path : path + L"\\"; };
    const std::wstring added = withSlash(ListBoxEntries(objects)[0]);
    if (_wcsicmp(added.c_str(), withSlash(folder).c_str()) != 0) return {nullptr, "added " + Narrow(added)};
  }
  SendMessageW(FindControl(set.dialog, L"Button", L"Scan memory and processes for possible dialers"), BM_SETCHECK,
               memory ? BST_CHECKED : BST_UNCHECKED, 0);
  return set;
}

}  // namespace consoletest
