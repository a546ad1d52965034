// Test support for the wizard's end-to-end tests: vtdwassist.exe started from the suite folder in a
// job object (which counts every process the wizard starts), its pages read and pressed through
// window messages, and its scan-set dialog filled as a user fills it.
#pragma once

#include <windows.h>

#include <string>

#include "ConsoleDriver.h"
#include "GuardDriver.h"
#include "Handle.h"

namespace wizardtest {

using consoletest::Click;
using consoletest::FindVisibleControl;
using consoletest::ListBoxEntries;
using consoletest::PostClick;
using consoletest::TopWindow;
using consoletest::Visible;
using guardtest::Control;
using guardtest::Controls;
using guardtest::FindControl;
using guardtest::WaitFor;

inline constexpr wchar_t kWizardClass[] = L"TDWWizardMainForm";
inline constexpr DWORD kUpdateLimitMs = 120000;
inline constexpr DWORD kScanLimitMs = 300000;

class WizardProcess {
 public:
  explicit WizardProcess(const std::wstring& folder = guardtest::Folder()) : job_(CreateJobObjectW(nullptr, nullptr)) {
    std::wstring line = L"\"" + folder + L"vtdwassist.exe\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, folder.c_str(),
                        &startup, &info)) {
      return;
    }
    process_.Reset(info.hProcess);
    processId_ = info.dwProcessId;
    const dw::ScopedHandle thread(info.hThread);
    if (job_) AssignProcessToJobObject(job_.Get(), process_.Get());
    ResumeThread(thread.Get());
  }
  ~WizardProcess() { Close(); }

  DWORD Id() const { return processId_; }
  bool Ended(DWORD limitMs) const { return process_ && WaitForSingleObject(process_.Get(), limitMs) == WAIT_OBJECT_0; }

  // The main window once it shows and handles messages.
  HWND Window(DWORD limitMs = 60000) const {
    HWND window = TopWindow(processId_, kWizardClass, nullptr, limitMs);
    DWORD_PTR ignored = 0;
    if (!window || !SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, limitMs, &ignored)) return nullptr;
    return window;
  }

  // The processes the wizard has started so far (those that ended included); -1 when the job
  // cannot tell.
  long StartedProcesses() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!job_ || !QueryInformationJobObject(job_.Get(), JobObjectBasicAccountingInformation, &accounting,
                                            sizeof(accounting), nullptr)) {
      return -1;
    }
    return static_cast<long>(accounting.TotalProcesses) - 1;
  }

  // As the console closes it: message 1058.
  bool Close() {
    if (!process_ || Ended(0)) return true;
    if (const HWND window = FindWindowW(kWizardClass, nullptr)) PostMessageW(window, 1058, 0, 0);
    if (Ended(60000)) return true;
    TerminateProcess(process_.Get(), 1);
    Ended(10000);
    return false;
  }

 private:
  dw::ScopedHandle job_;
  dw::ScopedHandle process_;
  DWORD processId_ = 0;
};

// The window of a class inside the wizard (the first one).
inline HWND ChildOfClass(HWND window, const wchar_t* className) {
  for (const Control& control : Controls(window)) {
    if (_wcsicmp(control.className.c_str(), className) == 0) return control.window;
  }
  return nullptr;
}

inline int StepBarWidth(HWND window) {
  RECT bar{};
  if (!GetWindowRect(ChildOfClass(window, L"TStepProgress"), &bar)) return -1;
  return bar.right - bar.left;
}

// The help panel's title: the one label of THelpBox.
inline std::wstring HelpTitle(HWND window) {
  const HWND help = ChildOfClass(window, L"THelpBox");
  const HWND title = help ? ChildOfClass(help, L"Static") : nullptr;
  return title ? guardtest::WindowText(title) : std::wstring();
}

// Presses the visible button of that caption; false when none shows.
inline bool Press(HWND window, const std::wstring& caption) {
  const HWND button = FindVisibleControl(window, L"Button", caption);
  if (!button) return false;
  PostClick(button);
  return true;
}

inline bool Shows(HWND window, const wchar_t* className, const std::wstring& caption) {
  return FindVisibleControl(window, className, caption) != nullptr;
}

// Answers the scan-set dialog that "Scan folder" opened: only `folder`, added through the folder
// browser as typed, and no memory scan; then "OK". Empty on success, else what went wrong.
inline std::string ScanOnly(DWORD processId, const std::wstring& folder) {
  const HWND dialog = TopWindow(processId, L"TaSelectFolder");
  const HWND objects = dialog ? FindControl(dialog, L"ListBox", L"") : nullptr;
  if (!objects) return "no scan-set dialog with its object list";
  SendMessageW(objects, LB_SETSEL, TRUE, -1);
  Click(FindControl(dialog, L"Button", L"Remove folder"));
  PostClick(FindControl(dialog, L"Button", L"Add folder"));
  const HWND browser = TopWindow(processId, L"#32770", nullptr);
  const HWND typed = browser ? ChildOfClass(browser, L"Edit") : nullptr;
  if (!typed) return "no folder browser with an edit box";
  SendMessageW(typed, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
  PostClick(FindControl(browser, L"Button", L"OK"));
  if (!WaitFor([&] { return ListBoxEntries(objects).size() == 1; }, 20000)) return "the folder was not added";
  SendMessageW(FindControl(dialog, L"Button", L"Scan memory and processes for possible dialers"), BM_SETCHECK,
               BST_UNCHECKED, 0);
  PostClick(FindControl(dialog, L"Button", L"OK"));
  return WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 20000) ? "" : "the dialog stayed";
}

}  // namespace wizardtest
