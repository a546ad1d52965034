// The guard's main window; see GuardForm.h.
#include "GuardForm.h"

#include "AlertDesk.h"
#include "Decisions.h"
#include "ElevationRestart.h"
#include "GuardLibraries.h"
#include "GuardMessages.h"
#include "KitResources.h"
#include "MessageBox.h"
#include "MonitorAnswerWait.h"
#include "ProductRegistry.h"
#include "ProductStore.h"
#include "StartUpDelay.h"
#include "WorkingFolders.h"

namespace dw::guard {

namespace {

constexpr UINT kTrayMessage = WM_APP + 1;
// Posted by the framework library when interception stops or starts running through the service.
constexpr UINT kServiceNotice = WM_APP + 2;
constexpr UINT kTrayIconId = 1;
constexpr wchar_t kProtectionOffKey[] = L"msgProtectionOff";
constexpr wchar_t kProtectionOffDefault[] = L"Protection is off";

// Keeps the trailing backslash, so a file name can be appended directly: "C:\Guard\a.exe" gives
// "C:\Guard\". Without a backslash find_last_of returns npos, npos + 1 wraps to 0, and the folder
// is empty.
std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

// Asks for the small-icon size of the current display settings, so the tray does not have to scale
// a larger picture.
HICON LoadGuardIcon(HINSTANCE instance) {
  const int width = GetSystemMetrics(SM_CXSMICON);
  const int height = GetSystemMetrics(SM_CYSMICON);
  HICON icon = static_cast<HICON>(LoadImageW(instance, ui::kTrayIconResource, IMAGE_ICON, width, height, 0));
  if (icon == nullptr) icon = static_cast<HICON>(LoadImageW(nullptr, IDI_APPLICATION, IMAGE_ICON, 0, 0, LR_SHARED));
  return icon;
}

// Only tests whether the mutex exists. The handle is closed again on return, so the guard does not
// itself keep the mutex alive and make an ended console look as if it were running.
bool ConsoleRunning() {
  const ScopedHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, kConsoleMutex));
  return static_cast<bool>(mutex);
}

}  // namespace

// Members are initialised in the order of their declaration: programFolder_ reads the member
// programPath_, not the emptied parameter, and texts_ needs programFolder_. Keep that order in the
// header.
TDWGuardForm::TDWGuardForm(ScopedHandle instanceMutex, std::wstring programPath, std::vector<std::wstring> arguments)
    : instanceMutex_(std::move(instanceMutex)),
      programPath_(std::move(programPath)),
      programFolder_(FolderOf(programPath_)),
      arguments_(std::move(arguments)),
      texts_(std::make_shared<GuardTexts>(programFolder_)) {}

// The icon goes before the window, because the shell knows it by window and id. After a normal
// close WM_DESTROY has already done both and set window_ to null, so nothing is done twice.
TDWGuardForm::~TDWGuardForm() {
  RemoveTrayIcon();
  if (popupMenu_) DestroyMenu(popupMenu_);
  if (trayIconPicture_) DestroyIcon(trayIconPicture_);
  if (window_) DestroyWindow(window_);
}

bool TDWGuardForm::Create(HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &TDWGuardForm::WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kGuardWindowClass;
  if (!RegisterClassExW(&windowClass)) return false;
  // A borderless, topmost tool window that is never shown; it exists for its messages.
  window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kGuardWindowClass, kGuardWindowCaption, WS_POPUP, 0, 0,
                            0, 0, nullptr, nullptr, instance, this);
  if (!window_) return false;

  // These English captions stand until ApplyTexts replaces them by command id; a caption the
  // language does not supply stays as it is.
  popupMenu_ = CreatePopupMenu();
  AppendMenuW(popupMenu_, MF_STRING, kCmdOpenConsole, L"Vantrel DialWard");
  AppendMenuW(popupMenu_, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(popupMenu_, MF_STRING, kCmdUpdateNow, L"Update now");
  AppendMenuW(popupMenu_, MF_STRING, kCmdScanNow, L"Scan now");
  AppendMenuW(popupMenu_, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(popupMenu_, MF_STRING, kCmdExit, L"Exit");
  SetMenuDefaultItem(popupMenu_, kCmdOpenConsole, FALSE);

  trayIconPicture_ = LoadGuardIcon(instance);
  // Needs window_ and trayIconPicture_ set: the icon reports to the one and shows the other.
  if (!AddTrayIcon()) return false;
  startUpWait_.Begin(window_, arguments_);
  return PrepareAlerts(programFolder_);
}

void TDWGuardForm::Run() {
  MSG message{};
  for (;;) {
    const DWORD count = startUpWait_.Count();
    const DWORD woke = MsgWaitForMultipleObjectsEx(count, startUpWait_.Handles(), INFINITE, QS_ALLINPUT,
                                                   MWMO_INPUTAVAILABLE);
    if (woke < WAIT_OBJECT_0 + count) {
      startUpWait_.Signalled();
      continue;
    }
    if (woke == WAIT_FAILED) Sleep(10);  // no busy loop should the wait itself fail
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return;
      if (PreTranslateAlert(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

LRESULT CALLBACK TDWGuardForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    if (message == WM_NCCREATE) {
      // The form's address comes with the creation data and is stored in the window, so that later
      // messages find their object.
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* form = reinterpret_cast<TDWGuardForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // While CreateWindowExW still runs, and again after WM_DESTROY, window_ is null and the
    // message gets the default handling. HandleMessage can therefore rely on window_ being valid
    // when it is entered.
    if (form != nullptr && form->window_ == window) return form->HandleMessage(message, wParam, lParam);
  } catch (...) {
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT TDWGuardForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (taskbarCreated_ != 0 && message == taskbarCreated_) {
    // The shell started again: its tray has forgotten the icon.
    if (trayIconVisible_) {
      RemoveTrayIcon();
      if (!AddTrayIcon()) CloseGuard();
    }
    return 0;
  }
  switch (message) {
    case kMsgDeferredStartUp:
      if (!startedUp_ && !startingUp_ && !closing_) {
        startingUp_ = true;
        DeferredStartUp();
        startingUp_ = false;
        if (closeAfterStartUp_) CloseGuard();
      }
      return 0;
    case kMsgFilesUpdated:
      return 0;
    case kMsgCloseGuard:
      RequestClose();
      return 0;
    case WM_CLOSE:
      // The window is never shown, so a close request can only come from another program (a task
      // killer, a dialer): the guard ends through its menu, message 1058 or the session's end.
      return 0;
    case kMsgLanguageChanged:
      if (startedUp_) ApplyTexts();
      RefreshAlerts();
      return 0;
    case kMsgStopInterception: {
      const bool stopped = interception_.Running() && StopInterception();
      ShowProtection();
      return stopped ? 1 : 0;
    }
    case kMsgStartInterception:
      // Before the start-up has registered the callbacks, interception would answer nobody.
      if (!startedUp_ || startingUp_ || closing_) return 0;
      interception_.StartInterception();
      ShowProtection();
      // Started, and running: through the service it does not while the guard's connection is down.
      return interception_.Protecting() ? 1 : 0;
    case kServiceNotice:
      // The notice says only that something changed; the library is asked what runs now.
      interception_.ServiceChanged();
      ShowProtection();
      return 0;
    case kMsgProtectionShown:
      return trayIconVisible_ && protectionShown_ ? 1 : 0;
    case kTrayMessage:
      switch (LOWORD(lParam)) {
        case WM_LBUTTONDBLCLK:
          OnCommand(kCmdOpenConsole);
          break;
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU:
          ShowTrayMenu();
          break;
      }
      return 0;
    case WM_COMMAND:
      if (HIWORD(wParam) == 0) OnCommand(LOWORD(wParam));
      return 0;
    case WM_ENDSESSION:
      if (wParam) RequestClose();
      return 0;
    case WM_DESTROY:
      RemoveTrayIcon();
      window_ = nullptr;
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

void TDWGuardForm::DeferredStartUp() {
  const WorkingFolders folders = ResolveWorkingFolders(programFolder_);

  if (NeedsElevatedRestart(programPath_, programFolder_)) {
    // The new instance must be able to take the single-instance mutex.
    instanceMutex_.Reset();
    if (StartAgain(programPath_)) {
      closing_ = true;
      DestroyWindow(window_);
      return;
    }
  }

  startedUp_ = true;
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  ApplyTexts();
  menuAttached_ = true;

  EngineLibrary::Instance().SetFolders(folders.temporary, folders.quarantine);
  // Without "IDS" the service answers every event unasked; a guard that could not say it protects
  // leaves a trace of that rather than failing quietly.
  if (!store::WriteSetting(L"Guard", L"|IDS|")) OutputDebugStringW(L"vtdwsentry: the setting Guard was not stored");
  InterceptionLibrary::Instance().RegisterCallbacks(&BehaviorCallback, &OnExecCallback);
  if (InterceptionLibrary::Instance().FromFramework()) {
    // The service waits a bounded time for each answer; the alert closes (denying) a little
    // earlier, so that its answer arrives in time and the next question finds the alert free.
    SetAlertTimeLimit(AlertWaitFor(TestAnswerWait().value_or(kMonitorAnswerWaitMs)));
  }
  interception_.WatchService(window_, kServiceNotice);
  interception_.StartInterception();
  ShowProtection();
}

void TDWGuardForm::ApplyTexts() {
  texts_->Load(window_);
  const std::wstring title = texts_->Get(L"msgApplicationTitle");
  if (!title.empty()) applicationTitle_ = title;
  static constexpr struct {
    UINT command;
    const wchar_t* key;
  } kItems[] = {{kCmdOpenConsole, L"msgMenuItem1"}, {kCmdUpdateNow, L"msgMenuItem2"},
                {kCmdScanNow, L"msgMenuItem3"}, {kCmdExit, L"msgMenuItem4"}};
  for (const auto& item : kItems) {
    const std::wstring caption = texts_->Get(item.key);
    if (!caption.empty()) ModifyMenuW(popupMenu_, item.command, MF_BYCOMMAND | MF_STRING, item.command, caption.c_str());
  }
  SetMenuDefaultItem(popupMenu_, kCmdOpenConsole, FALSE);
  if (trayIconVisible_) {
    FillTrayIcon();
    trayIcon_.uFlags = NIF_ICON | NIF_TIP;
    Shell_NotifyIconW(NIM_MODIFY, &trayIcon_);
  }
}

// The picture and the tip for the state to show: the guard's own picture with its title while
// protection is on; the system's warning picture, and the title followed by "Protection is off",
// while it is off.
void TDWGuardForm::FillTrayIcon() {
  std::wstring tip = applicationTitle_;
  if (protectionShown_) {
    trayIcon_.hIcon = trayIconPicture_;
  } else {
    trayIcon_.hIcon = LoadIconW(nullptr, IDI_WARNING);
    std::wstring off = texts_->Get(kProtectionOffKey);
    tip += L" - " + (off.empty() ? std::wstring(kProtectionOffDefault) : off);
  }
  lstrcpynW(trayIcon_.szTip, tip.c_str(), ARRAYSIZE(trayIcon_.szTip));
}

void TDWGuardForm::ShowProtection() {
  const bool on = interception_.Protecting();
  if (on == protectionShown_) return;
  protectionShown_ = on;
  if (!trayIconVisible_) return;
  FillTrayIcon();
  trayIcon_.uFlags = NIF_ICON | NIF_TIP;
  Shell_NotifyIconW(NIM_MODIFY, &trayIcon_);
}

bool TDWGuardForm::AddTrayIcon() {
  trayIcon_ = NOTIFYICONDATAW{};
  trayIcon_.cbSize = sizeof(trayIcon_);
  trayIcon_.hWnd = window_;
  trayIcon_.uID = kTrayIconId;
  trayIcon_.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
  trayIcon_.uCallbackMessage = kTrayMessage;
  FillTrayIcon();
  trayIconVisible_ = Shell_NotifyIconW(NIM_ADD, &trayIcon_) != FALSE;
  return trayIconVisible_;
}

// May be called repeatedly: closing the guard, WM_DESTROY and the destructor all come through
// here.
void TDWGuardForm::RemoveTrayIcon() {
  if (!trayIconVisible_) return;
  trayIcon_.uFlags = 0;
  Shell_NotifyIconW(NIM_DELETE, &trayIcon_);
  trayIconVisible_ = false;
}

void TDWGuardForm::ShowTrayMenu() {
  if (!menuAttached_) return;  // the menu belongs to the icon once the start-up is done
  POINT at{};
  GetCursorPos(&at);
  SetForegroundWindow(window_);  // so the menu closes when the user clicks elsewhere
  // Returns when the menu has closed; the choice arrives as WM_COMMAND.
  TrackPopupMenu(popupMenu_, TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr);
  // An empty message after the menu makes the window's thread switch tasks, without which the next
  // menu may close at once.
  PostMessageW(window_, WM_NULL, 0, 0);
}

void TDWGuardForm::OnCommand(UINT command) {
  switch (command) {
    case kCmdOpenConsole:
      ReachConsole(kMsgConsoleShow, nullptr);
      break;
    case kCmdUpdateNow:
      ReachConsole(kMsgConsoleUpdateNow, L"/u");
      break;
    case kCmdScanNow:
      ReachConsole(kMsgConsoleScanNow, L"/s");
      break;
    case kCmdExit:
      AskExit();
      break;
  }
}

void TDWGuardForm::ReachConsole(UINT consoleMessage, const wchar_t* switchText) {
  // A running console is never started twice: if its mutex exists but its window is not found, the
  // request is dropped.
  if (ConsoleRunning()) {
    if (const HWND console = FindWindowW(kConsoleWindowClass, nullptr)) PostMessageW(console, consoleMessage, 0, 0);
    return;
  }
  const std::wstring console = programFolder_ + kConsoleProgram;
  ShellExecuteW(nullptr, L"open", console.c_str(), switchText, programFolder_.c_str(), SW_SHOWNORMAL);
}

void TDWGuardForm::AskExit() {
  // The form is never visible, so the box centres itself on the desktop.
  if (ui::ShowMessageBox(window_, 1, texts_->Get(L"msgGuardExit"), L"DialWard") == 1) RequestClose();
}

void TDWGuardForm::RequestClose() {
  // Closing now would destroy the window while DeferredStartUp is still at work further up the
  // call stack.
  if (startingUp_) {
    closeAfterStartUp_ = true;
  } else {
    CloseGuard();
  }
}

// The alerts live on this thread, which now waits for the interception library: an open alert is
// answered (denied) first, and questions asked meanwhile get no alert, so that stopping never
// waits for an answer only this thread could give.
bool TDWGuardForm::StopInterception() {
  HoldAlerts();
  const bool stopped = interception_.StopInterception();
  ResumeAlerts();
  return stopped;
}

void TDWGuardForm::CloseGuard() {
  if (closing_) return;
  // Set first, so that a second close request returns at once and interception is not started
  // again meanwhile.
  closing_ = true;
  // Comes before the stop, which could otherwise wait for an answer to an open alert. Unlike the
  // hold inside StopInterception, this one is for good.
  EndAlerts();
  StopInterception();
  RemoveTrayIcon();
  DestroyWindow(window_);
}

}  // namespace dw::guard
