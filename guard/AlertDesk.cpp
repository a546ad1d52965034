// The alert thread; see AlertDesk.h.
#include "AlertDesk.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "AlertDialog.h"
#include "Handle.h"

namespace dw::guard {

namespace {

// Thread messages of the alert thread: a question (its PendingAlert in lParam), and new language
// or skin files.
constexpr UINT kDeskAsk = WM_APP + 1;
constexpr UINT kDeskRefresh = WM_APP + 2;

// One question on its way to the alert thread and its answer on the way back.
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
  AlertChoice Choice() {
    std::lock_guard guard(lock);
    return choice.value_or(AlertChoice::None);
  }
};

struct Desk {
  std::wstring programFolder;
  std::function<void()> firstJob;
  ScopedHandle thread;
  DWORD threadId = 0;
  ScopedHandle ready{CreateEventW(nullptr, TRUE, FALSE, nullptr)};  // its queue exists
  std::atomic<bool> serving{false};                                 // the first job is done
};

Desk& TheDesk() {
  static Desk desk;
  return desk;
}

// The question a kDeskAsk message carries; the message owned it until now.
std::shared_ptr<PendingAlert> TakePending(const MSG& message) {
  const std::unique_ptr<std::shared_ptr<PendingAlert>> parcel(
      reinterpret_cast<std::shared_ptr<PendingAlert>*>(message.lParam));
  return *parcel;
}

void Serve(TDialogs& dialog, std::shared_ptr<PendingAlert> pending) {
  const bool shown = dialog.Present(pending->request, [pending](AlertChoice made) { pending->Set(made); });
  if (!shown) pending->Set(AlertChoice::None);
}

DWORD WINAPI DeskThread(void*) {
  try {
    MSG message{};
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the queue, for the questions
    Desk& desk = TheDesk();
    SetEvent(desk.ready.Get());
    // Questions that come meanwhile wait in the queue.
    if (desk.firstJob) desk.firstJob();
    desk.firstJob = nullptr;
    desk.serving = true;
    TDialogs dialog(desk.programFolder);
    dialog.Build();  // a failure here is tried again at the first question
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.hwnd == nullptr && message.message == kDeskAsk) {
        Serve(dialog, TakePending(message));
        continue;
      }
      if (message.hwnd == nullptr && message.message == kDeskRefresh) {
        dialog.Refresh();
        continue;
      }
      if (dialog.PreTranslate(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Questions still queued are answered without the user.
    while (PeekMessageW(&message, nullptr, kDeskAsk, kDeskAsk, PM_REMOVE)) TakePending(message)->Set(AlertChoice::None);
  } catch (...) {
  }
  return 0;
}

}  // namespace

bool StartAlertThread(const std::wstring& programFolder, std::function<void()> firstJob) {
  Desk& desk = TheDesk();
  if (desk.thread) return false;
  desk.programFolder = programFolder;
  desk.firstJob = std::move(firstJob);
  desk.thread.Reset(CreateThread(nullptr, 0, &DeskThread, nullptr, 0, &desk.threadId));
  return static_cast<bool>(desk.thread);
}

AlertChoice ShowAlert(const AlertRequest& request) {
  try {
    Desk& desk = TheDesk();
    if (!desk.thread || !desk.ready) return AlertChoice::None;
    const HANDLE waits[] = {desk.ready.Get(), desk.thread.Get()};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return AlertChoice::None;
    auto pending = std::make_shared<PendingAlert>();
    pending->request = request;
    auto parcel = std::make_unique<std::shared_ptr<PendingAlert>>(pending);
    if (!PostThreadMessageW(desk.threadId, kDeskAsk, 0, reinterpret_cast<LPARAM>(parcel.get()))) {
      return AlertChoice::None;
    }
    (void)parcel.release();  // the alert thread owns it now
    // A thread that ended without answering (the guard is closing) leaves no choice.
    const HANDLE answer[] = {pending->answered.Get(), desk.thread.Get()};
    WaitForMultipleObjects(2, answer, FALSE, INFINITE);
    return pending->Choice();
  } catch (...) {
    return AlertChoice::None;
  }
}

void RefreshAlerts() {
  const Desk& desk = TheDesk();
  if (desk.thread) PostThreadMessageW(desk.threadId, kDeskRefresh, 0, 0);
}

void CloseAlerts() {
  Desk& desk = TheDesk();
  if (!desk.thread) return;
  PostThreadMessageW(desk.threadId, WM_QUIT, 0, 0);
  // A thread still in its first job (a start-up wait of many seconds) ends with the process.
  if (desk.serving) WaitForSingleObject(desk.thread.Get(), 5000);
}

}  // namespace dw::guard
