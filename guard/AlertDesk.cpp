// The alert desk on the main thread; see AlertDesk.h.
#include "AlertDesk.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "AlertDialog.h"
#include "Handle.h"

namespace dw::guard {

namespace {

constexpr wchar_t kDeskWindowClass[] = L"DwGuardAlertDesk";
// The message of the desk's window: a question (its PendingAlert in lParam).
constexpr UINT kDeskAsk = WM_APP + 1;
// A question whose time ran out (its PendingAlert in lParam): its alert closes if still shown.
constexpr UINT kDeskExpired = WM_APP + 2;

// One question on its way to the main thread and its answer on the way back. The asker may stop
// waiting (alerts held) before the main thread has seen the question: it is then skipped.
struct PendingAlert {
  AlertRequest request;
  std::mutex lock;
  std::optional<AlertChoice> choice;
  ScopedHandle answered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};

  void Set(AlertChoice made) {
    std::lock_guard guard(lock);
    if (!choice) choice = made;
    SetEvent(answered.Get());
  }
  bool Answered() {
    std::lock_guard guard(lock);
    return choice.has_value();
  }
  AlertChoice Choice() {
    std::lock_guard guard(lock);
    return choice.value_or(AlertChoice::None);
  }
};

struct Desk {
  std::wstring programFolder;
  DWORD threadId = 0;
  std::atomic<HWND> window{nullptr};
  std::unique_ptr<TDialogs> dialog;  // touched by the main thread only
  std::shared_ptr<PendingAlert> shown;  // the question last shown; main thread only
  std::atomic<DWORD> timeLimit{INFINITE};
  // Set while alerts are held or after they were closed: askers stop waiting at once.
  ScopedHandle refusing{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<bool> closed{false};
};

Desk& TheDesk() {
  static Desk desk;
  return desk;
}

bool Refusing(const Desk& desk) { return WaitForSingleObject(desk.refusing.Get(), 0) == WAIT_OBJECT_0; }

// The question a kDeskAsk message carries; the message owned it until now.
std::shared_ptr<PendingAlert> TakePending(LPARAM lParam) {
  const std::unique_ptr<std::shared_ptr<PendingAlert>> parcel(reinterpret_cast<std::shared_ptr<PendingAlert>*>(lParam));
  return *parcel;
}

void Serve(Desk& desk, const std::shared_ptr<PendingAlert>& pending) {
  if (pending->Answered()) return;  // its asker has stopped waiting
  if (Refusing(desk) || !desk.dialog) {
    pending->Set(AlertChoice::None);
    return;
  }
  const bool shown = desk.dialog->Present(pending->request, [pending](AlertChoice made) { pending->Set(made); });
  if (!shown) pending->Set(AlertChoice::None);
  if (shown) desk.shown = pending;
}

// The asker stopped waiting: the alert of that question goes, answered None. A later question's
// alert is left alone.
void Expire(Desk& desk, const std::shared_ptr<PendingAlert>& pending) {
  pending->Set(AlertChoice::None);
  if (desk.shown == pending && desk.dialog) desk.dialog->Cancel();
}

LRESULT CALLBACK DeskWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    Desk& desk = TheDesk();
    switch (message) {
      case kDeskAsk:
        Serve(desk, TakePending(lParam));
        return 0;
      case kDeskExpired:
        Expire(desk, TakePending(lParam));
        return 0;
    }
  } catch (...) {
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A question asked on the main thread itself (a library calling back on the thread that called
// it): shown at once, with messages dispatched until it is answered.
AlertChoice AskOnMainThread(Desk& desk, const std::shared_ptr<PendingAlert>& pending) {
  Serve(desk, pending);
  MSG message{};
  const HANDLE answered = pending->answered.Get();
  while (MsgWaitForMultipleObjects(1, &answered, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));  // for the main loop, after this question
        if (desk.dialog) desk.dialog->Cancel();
        return pending->Choice();
      }
      if (PreTranslateAlert(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return pending->Choice();
}

}  // namespace

bool PrepareAlerts(const std::wstring& programFolder) {
  Desk& desk = TheDesk();
  if (desk.window.load() != nullptr) return false;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &DeskWindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kDeskWindowClass;
  if (!RegisterClassExW(&windowClass)) return false;
  desk.programFolder = programFolder;
  desk.threadId = GetCurrentThreadId();
  desk.dialog = std::make_unique<TDialogs>(programFolder);
  // A message-only window: no other program finds it by enumerating the desktop's windows.
  const HWND window = CreateWindowExW(0, kDeskWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (window == nullptr) return false;
  desk.window = window;
  return true;
}

AlertChoice ShowAlert(const AlertRequest& request) {
  try {
    Desk& desk = TheDesk();
    const HWND window = desk.window.load();
    if (window == nullptr || desk.closed || Refusing(desk)) return AlertChoice::None;
    auto pending = std::make_shared<PendingAlert>();
    pending->request = request;
    if (GetCurrentThreadId() == desk.threadId) return AskOnMainThread(desk, pending);
    auto parcel = std::make_unique<std::shared_ptr<PendingAlert>>(pending);
    if (!PostMessageW(window, kDeskAsk, 0, reinterpret_cast<LPARAM>(parcel.get()))) return AlertChoice::None;
    (void)parcel.release();  // the desk's window owns it now
    const HANDLE waits[] = {pending->answered.Get(), desk.refusing.Get()};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, desk.timeLimit.load());
    if (woke == WAIT_TIMEOUT) {
      // Answered None now, whatever the main thread is doing; the alert goes as soon as it can.
      pending->Set(AlertChoice::None);
      auto expired = std::make_unique<std::shared_ptr<PendingAlert>>(pending);
      if (PostMessageW(window, kDeskExpired, 0, reinterpret_cast<LPARAM>(expired.get()))) (void)expired.release();
    } else if (woke != WAIT_OBJECT_0) {
      pending->Set(AlertChoice::None);
    }
    return pending->Choice();
  } catch (...) {
    return AlertChoice::None;
  }
}

void SetAlertTimeLimit(DWORD milliseconds) { TheDesk().timeLimit = milliseconds; }

bool PreTranslateAlert(MSG& message) {
  const Desk& desk = TheDesk();
  return desk.dialog && desk.dialog->PreTranslate(message);
}

void RefreshAlerts() {
  Desk& desk = TheDesk();
  if (desk.dialog) desk.dialog->Refresh();
}

void HoldAlerts() {
  Desk& desk = TheDesk();
  SetEvent(desk.refusing.Get());
  if (desk.dialog) desk.dialog->Cancel();
}

void ResumeAlerts() {
  Desk& desk = TheDesk();
  if (!desk.closed) ResetEvent(desk.refusing.Get());
}

void CloseAlerts() {
  Desk& desk = TheDesk();
  desk.closed = true;
  SetEvent(desk.refusing.Get());
  desk.dialog.reset();  // an open question is answered None
  const HWND window = desk.window.exchange(nullptr);
  if (window == nullptr) return;
  // Questions still on their way are answered without the user.
  MSG message{};
  while (PeekMessageW(&message, window, kDeskAsk, kDeskExpired, PM_REMOVE)) TakePending(message.lParam)->Set(AlertChoice::None);
  DestroyWindow(window);
}

}  // namespace dw::guard
