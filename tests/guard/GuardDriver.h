// Test support for the guard's end-to-end tests: the guard process started from a folder, its
// window and messages, and a dialer run whose alert is answered with the clicks a user makes.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "GuardMessages.h"
#include "Handle.h"
#include "RunProcess.h"

namespace guardtest {

namespace guard = dw::guard;

inline constexpr long long kDialDenied = 635;
inline constexpr DWORD kActorNormalExit = 3;

inline std::wstring Folder() { return dw::test::ProgramFolder(); }

// Polls `condition` every 20 ms until it holds or `limitMs` pass.
template <typename Condition>
bool WaitFor(Condition condition, DWORD limitMs) {
  const ULONGLONG deadline = GetTickCount64() + limitMs;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(20);
  }
}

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

inline HWND FindAlert() { return FindWindowW(guard::kAlertWindowClass, guard::kAlertCaption); }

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

// Runs the dialer and answers the alert that its dial raises: `press` names the radio button to
// check before "Ok" ("" presses "Ok" as the dialog opened, "Close" the close button). Without
// `press` no alert is expected; one that shows anyway is recorded and closed.
inline DialRun DialAndAnswer(const std::wstring& program, const std::optional<std::wstring>& press, AlertSeen& seen) {
  DialRun run;
  std::atomic<bool> finished{false};
  std::thread dialer([&] {
    const auto result = dw::test::RunProcess(L"\"" + Folder() + program + L"\" dial 1", 180000);
    run.exitCode = result.exitCode;
    run.results = dw::test::ReadActorReport(result.output, "dial").results;
    finished = true;
  });
  HWND alert = nullptr;
  WaitFor([&] { return finished || (alert = FindAlert()) != nullptr; }, 170000);
  if (alert) {
    seen.shown = true;
    WaitFor([&] { return FindControl(alert, L"Button", L"Ok") != nullptr; }, 10000);
    seen.controls = Controls(alert);
    const std::wstring choice = press.value_or(L"Close");
    if (choice == L"Close") {
      SendMessageW(FindControl(alert, L"Button", L"Close"), BM_CLICK, 0, 0);
    } else {
      if (!choice.empty()) SendMessageW(FindControl(alert, L"Button", choice), BM_CLICK, 0, 0);
      SendMessageW(FindControl(alert, L"Button", L"Ok"), BM_CLICK, 0, 0);
    }
  }
  dialer.join();
  return run;
}

inline bool HasText(const AlertSeen& seen, const std::wstring& text) {
  for (const Control& control : seen.controls) {
    if (control.text == text) return true;
  }
  return false;
}

}  // namespace guardtest
