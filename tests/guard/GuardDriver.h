// Test support for the guard's end-to-end tests: the guard process started from a folder, its
// window and messages, and a dialer run whose alert is answered with the clicks a user makes.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "GuardMessages.h"
#include "Handle.h"
#include "Polling.h"
#include "RunProcess.h"

namespace guardtest {

namespace guard = dw::guard;

inline constexpr long long kDialDenied = 635;
inline constexpr DWORD kActorNormalExit = 3;

inline std::wstring Folder() { return dw::test::ProgramFolder(); }

using dwtest::WaitFor;

inline std::wstring WindowText(HWND window) {
  wchar_t text[1024] = {};
  // WM_GETTEXT reaches windows of other processes as a screen reader reads them.
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, ARRAYSIZE(text), reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                      &copied);
  return text;
}

struct Control {
  HWND window;
  std::wstring className;
  std::wstring text;
};

inline BOOL CALLBACK CollectControl(HWND child, LPARAM list) {
  wchar_t className[64] = {};
  GetClassNameW(child, className, ARRAYSIZE(className));
  reinterpret_cast<std::vector<Control>*>(list)->push_back({child, className, WindowText(child)});
  return TRUE;
}

inline std::vector<Control> Controls(HWND parent) {
  std::vector<Control> controls;
  EnumChildWindows(parent, &CollectControl, reinterpret_cast<LPARAM>(&controls));
  return controls;
}

inline HWND FindControl(HWND parent, const wchar_t* className, const std::wstring& text) {
  for (const Control& control : Controls(parent)) {
    if (_wcsicmp(control.className.c_str(), className) == 0 && control.text == text) return control.window;
  }
  return nullptr;
}

inline bool ProcessHasModule(DWORD processId, const wchar_t* name) {
  dw::ScopedFileHandle modules(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId));
  MODULEENTRY32W module{};
  module.dwSize = sizeof(module);
  if (!modules || !Module32FirstW(modules.Get(), &module)) return false;
  do {
    if (_wcsicmp(module.szModule, name) == 0) return true;
  } while (Module32NextW(modules.Get(), &module));
  return false;
}

// Whether any process has the hook library loaded.
inline bool AnyProcessHoldsHookLibrary() {
  dw::ScopedFileHandle processes(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W process{};
  process.dwSize = sizeof(process);
  if (!processes || !Process32FirstW(processes.Get(), &process)) return false;
  do {
    if (ProcessHasModule(process.th32ProcessID, L"vthook.dll")) return true;
  } while (Process32NextW(processes.Get(), &process));
  return false;
}

// The alert on screen (the guard keeps its window, hidden, between questions).
inline HWND FindAlert() {
  HWND alert = nullptr;
  while ((alert = FindWindowExW(nullptr, alert, guard::kAlertWindowClass, guard::kAlertCaption)) != nullptr) {
    if (IsWindowVisible(alert)) return alert;
  }
  return nullptr;
}

// The guard process started from the suite folder.
class GuardProcess {
 public:
  explicit GuardProcess(const std::wstring& folder = Folder(), const std::wstring& arguments = L"") {
    std::wstring line = L"\"" + folder + L"vtdwsentry.exe\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &info)) {
      process_.Reset(info.hProcess);
      dw::ScopedHandle thread(info.hThread);
    }
  }
  ~GuardProcess() { Close(); }

  HANDLE Handle() const { return process_.Get(); }
  static HWND Window() { return FindWindowW(guard::kGuardWindowClass, guard::kGuardWindowCaption); }

  // Asks the guard to intercept (message 1067) until it says it does.
  bool Intercepting(DWORD limitMs = 120000) const {
    return WaitFor(
        [] {
          DWORD_PTR running = 0;
          const HWND window = Window();
          return window && SendMessageTimeoutW(window, guard::kMsgStartInterception, 0, 0, SMTO_ABORTIFHUNG, 120000,
                                               &running) &&
                 running == 1;
        },
        limitMs);
  }

  // What its tray icon shows (message 1068): 1 protection on, 0 off, -1 no answer.
  static int ProtectionShown() {
    DWORD_PTR shown = 0;
    const HWND window = Window();
    if (!window || !SendMessageTimeoutW(window, guard::kMsgProtectionShown, 0, 0, SMTO_ABORTIFHUNG, 10000, &shown)) {
      return -1;
    }
    return static_cast<int>(shown);
  }

  bool Ended(DWORD limitMs) const { return process_ && WaitForSingleObject(process_.Get(), limitMs) == WAIT_OBJECT_0; }

  // As the console closes it: message 1058.
  bool Close() {
    if (!process_ || Ended(0)) return true;
    if (const HWND window = Window()) PostMessageW(window, guard::kMsgCloseGuard, 0, 0);
    if (Ended(120000)) return true;
    TerminateProcess(process_.Get(), 1);
    Ended(10000);
    return false;
  }

 private:
  dw::ScopedHandle process_;
};

struct DialRun {
  DWORD exitCode = ~0u;
  std::vector<long long> results;
};

struct AlertSeen {
  bool shown = false;
  std::vector<Control> controls;
};

// The test actor run in the background with `arguments` ("dial 1" dials once).
class BackgroundRun {
 public:
  explicit BackgroundRun(const std::wstring& program, const std::wstring& arguments = L"dial 1")
      : call_(arguments.substr(0, arguments.find(L' '))) {
    const std::wstring line = L"\"" + Folder() + program + L"\" " + arguments;
    thread_ = std::thread([this, line] {
      const auto result = dw::test::RunProcess(line, 180000);
      run_.exitCode = result.exitCode;
      run_.results = dw::test::ReadActorReport(result.output, std::string(call_.begin(), call_.end())).results;
      finished_ = true;
    });
  }
  ~BackgroundRun() { Wait(); }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  bool Finished() const { return finished_; }
  const DialRun& Wait() {
    if (thread_.joinable()) thread_.join();
    return run_;
  }

 private:
  const std::wstring call_;
  DialRun run_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// Waits for an alert while any of `runs` goes on; null when they all ended without one.
template <typename... Runs>
HWND AwaitAlert(const Runs&... runs) {
  HWND alert = nullptr;
  WaitFor([&] { return (runs.Finished() && ...) || (alert = FindAlert()) != nullptr; }, 170000);
  if (alert) WaitFor([&] { return FindControl(alert, L"Button", L"Ok") != nullptr; }, 10000);
  return alert;
}

// Answers an open alert: `press` names the radio button to check before "Ok" ("" presses "Ok" as
// the dialog opened, "Close" the close button). Returns once the answered alert has hidden, so
// that a later look finds only a new alert.
inline void AnswerAlert(HWND alert, const std::wstring& press, AlertSeen& seen) {
  seen.shown = true;
  seen.controls = Controls(alert);
  if (press == L"Close") {
    SendMessageW(FindControl(alert, L"Button", L"Close"), BM_CLICK, 0, 0);
  } else {
    if (!press.empty()) SendMessageW(FindControl(alert, L"Button", press), BM_CLICK, 0, 0);
    SendMessageW(FindControl(alert, L"Button", L"Ok"), BM_CLICK, 0, 0);
  }
  WaitFor([&] { return !IsWindowVisible(alert); }, 10000);
}

// Whether the alert is the one the guard shows before a program starts, when the engine beside it
// finds the program to be a dialer (the test actor is one: it binds RasDialW at run time).
inline bool IsStartAlert(HWND alert) {
  for (const Control& control : Controls(alert)) {
    if (control.text == L"Found a possible RAS dialer") return true;
  }
  return false;
}

// The alert that `run`'s dial raises: a start alert before it is answered "Allow" (once; a second
// start alert is returned as it is, for the test to see).
template <typename Run>
HWND AwaitDialAlert(const Run& run) {
  const HWND alert = AwaitAlert(run);
  if (!alert || !IsStartAlert(alert)) return alert;
  AlertSeen start;
  AnswerAlert(alert, L"Allow", start);
  return AwaitAlert(run);
}

// Runs the dialer and answers the alert that its dial raises with `press` (see AnswerAlert).
// Without `press` no alert is expected; one that shows anyway is recorded and closed.
inline DialRun DialAndAnswer(const std::wstring& program, const std::optional<std::wstring>& press, AlertSeen& seen) {
  BackgroundRun dialer(program);
  if (const HWND alert = AwaitDialAlert(dialer)) AnswerAlert(alert, press.value_or(L"Close"), seen);
  return dialer.Wait();
}

inline bool HasText(const AlertSeen& seen, const std::wstring& text) {
  for (const Control& control : seen.controls) {
    if (control.text == text) return true;
  }
  return false;
}

}  // namespace guardtest
