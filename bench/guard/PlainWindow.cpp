// plain_window.exe: the baseline of an alert's appearance. Each time the event named on its command
// line is set, it creates and shows a plain top-level window of the alert's size (no controls, no
// pictures, no fonts) and keeps it until it is told to close; it ends when its parent process does.
//   plain_window.exe <show event> <parent process id>
#include <windows.h>

#include <cwchar>

#include "Handle.h"

namespace {

constexpr wchar_t kClassName[] = L"DwBenchPlainWindow";
constexpr int kWidth = 537;  // the alert's client size
constexpr int kHeight = 439;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const dw::ScopedHandle show(OpenEventW(SYNCHRONIZE, FALSE, argv[1]));
  const DWORD parentId = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
  const dw::ScopedHandle parent(OpenProcess(SYNCHRONIZE, FALSE, parentId));
  if (!show || !parent) return 2;

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassExW(&windowClass)) return 2;

  const HANDLE waits[] = {show.Get(), parent.Get()};
  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjects(2, waits, FALSE, INFINITE, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) {
      // As the alert is placed: a top-most popup in the middle of the screen.
      const int left = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
      const int top = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
      const HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_APPWINDOW, kClassName, L"Plain window", WS_POPUP, left,
                                          top, kWidth, kHeight, nullptr, nullptr, instance, nullptr);
      if (window) ShowWindow(window, SW_SHOWNORMAL);
    } else if (woke == WAIT_OBJECT_0 + 2) {
      MSG message{};
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    } else {
      return 0;  // the benchmark ended
    }
  }
}
