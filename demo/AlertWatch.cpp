// The demonstration's watcher of the guard's alert.
//   alert_watch.exe protected <seconds>  waits until the guard answers that it intercepts
//   alert_watch.exe shown <seconds>      waits for the alert on screen and prints its texts
//   alert_watch.exe deny                 chooses "Deny" and presses "Ok", as a person would
//   alert_watch.exe answered <seconds>   waits until the alert on screen has been answered
// Exit code 0 when it happened, 1 when not within the time.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "GuardMessages.h"

namespace {

namespace guard = dw::guard;

HWND VisibleAlert() {
  HWND alert = nullptr;
  while ((alert = FindWindowExW(nullptr, alert, guard::kAlertWindowClass, guard::kAlertCaption)) != nullptr) {
    if (IsWindowVisible(alert)) return alert;
  }
  return nullptr;
}

bool WaitFor(bool (*condition)(), DWORD seconds) {
  const ULONGLONG deadline = GetTickCount64() + seconds * 1000ull;
  while (!condition()) {
    if (GetTickCount64() > deadline) return false;
    Sleep(50);
  }
  return true;
}

bool Intercepting() {
  const HWND window = FindWindowW(guard::kGuardWindowClass, guard::kGuardWindowCaption);
  DWORD_PTR running = 0;
  return window && SendMessageTimeoutW(window, guard::kMsgStartInterception, 0, 0, SMTO_ABORTIFHUNG, 60000, &running) &&
         running == 1;
}

struct Child {
  HWND window;
  std::wstring className;
  std::wstring text;
};

BOOL CALLBACK Collect(HWND child, LPARAM list) {
  wchar_t className[64] = {};
  wchar_t text[1024] = {};
  GetClassNameW(child, className, ARRAYSIZE(className));
  GetWindowTextW(child, text, ARRAYSIZE(text));
  reinterpret_cast<std::vector<Child>*>(list)->push_back({child, className, text});
  return TRUE;
}

std::vector<Child> Children(HWND parent) {
  std::vector<Child> children;
  EnumChildWindows(parent, &Collect, reinterpret_cast<LPARAM>(&children));
  return children;
}

HWND Button(HWND alert, const wchar_t* caption) {
  for (const Child& child : Children(alert)) {
    if (_wcsicmp(child.className.c_str(), L"Button") == 0 && child.text == caption) return child.window;
  }
  return nullptr;
}

int PrintAlert() {
  const HWND alert = VisibleAlert();
  if (!alert) return 1;
  for (const Child& child : Children(alert)) {
    if (_wcsicmp(child.className.c_str(), L"Static") == 0 && !child.text.empty()) {
      std::wprintf(L"  | %ls\n", child.text.c_str());
    }
  }
  return 0;
}

int Deny() {
  const HWND alert = VisibleAlert();
  const HWND deny = alert ? Button(alert, L"Deny") : nullptr;
  const HWND ok = alert ? Button(alert, L"Ok") : nullptr;
  if (!deny || !ok) return 1;
  SendMessageW(deny, BM_CLICK, 0, 0);
  SendMessageW(ok, BM_CLICK, 0, 0);
  return WaitFor([] { return VisibleAlert() == nullptr; }, 30) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring verb = argv[1];
  const DWORD seconds = argc > 2 ? static_cast<DWORD>(_wtoi(argv[2])) : 60;
  if (verb == L"protected") return WaitFor(&Intercepting, seconds) ? 0 : 1;
  if (verb == L"shown") return WaitFor([] { return VisibleAlert() != nullptr; }, seconds) ? PrintAlert() : 1;
  if (verb == L"deny") return Deny();
  if (verb == L"answered") return WaitFor([] { return VisibleAlert() == nullptr; }, seconds) ? 0 : 1;
  return 2;
}
