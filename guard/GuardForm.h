// The guard's main window `TDWGuardForm`: never shown; it owns the tray icon and its menu, hosts
// interception and takes the messages of the console, the wizard and the shell.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "GuardTexts.h"
#include "Handle.h"
#include "InterceptionHost.h"
#include "StartUpDelay.h"

namespace dw::guard {

class TDWGuardForm {
 public:
  // `instanceMutex` is the single-instance mutex; the form gives it up before an elevated restart.
  TDWGuardForm(ScopedHandle instanceMutex, std::wstring programPath, std::vector<std::wstring> arguments);
  ~TDWGuardForm();
  TDWGuardForm(const TDWGuardForm&) = delete;
  TDWGuardForm& operator=(const TDWGuardForm&) = delete;

  // Creates the window and shows the tray icon, then begins the start-up wait and prepares the
  // alert. False when the window or the tray icon could not be made: the program then ends.
  bool Create(HINSTANCE instance);
  // Runs the main thread's message loop (with the start-up wait) until the guard closes.
  void Run();
  // Shared with the alert callbacks, which may outlive the form on library threads.
  std::shared_ptr<const GuardTexts> Texts() const { return texts_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  void DeferredStartUp();
  void ApplyTexts();
  bool AddTrayIcon();
  void RemoveTrayIcon();
  // Shows in the tray icon whether protection is on (interception runs) or off.
  void ShowProtection();
  void FillTrayIcon();
  void ShowTrayMenu();
  void OnCommand(UINT command);
  // Posts `consoleMessage` to a running console, or starts the console with `switchText`.
  void ReachConsole(UINT consoleMessage, const wchar_t* switchText);
  void AskExit();
  void RequestClose();
  void CloseGuard();
  bool StopInterception();

  ScopedHandle instanceMutex_;
  const std::wstring programPath_;
  const std::wstring programFolder_;
  const std::vector<std::wstring> arguments_;
  HWND window_ = nullptr;
  HMENU popupMenu_ = nullptr;  // PopupMenu1
  HICON trayIconPicture_ = nullptr;
  NOTIFYICONDATAW trayIcon_{};
  bool trayIconVisible_ = false;
  bool protectionShown_ = false;  // what the tray icon shows: on, or off
  bool menuAttached_ = false;
  bool startedUp_ = false;
  // The start-up waits on the service with sent messages dispatched, so messages arrive while it
  // runs: interception is not started from them, and a close waits until the start-up is done.
  bool startingUp_ = false;
  bool closeAfterStartUp_ = false;
  bool closing_ = false;
  UINT taskbarCreated_ = 0;
  std::wstring applicationTitle_ = L"Vantrel DialWard Guard";
  std::shared_ptr<GuardTexts> texts_;
  TInterceptionHost interception_;
  TStartUpWait startUpWait_;
};

}  // namespace dw::guard
