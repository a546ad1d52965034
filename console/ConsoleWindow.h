// TaDialWard: the console's borderless main window. Its own caption bar with the system buttons,
// the header picture, the left menu of the pages (Security Status, Scan for dialers, Quarantine,
// Configuration, Help) and the page area. The window class name is how the guard and the other
// programs find it.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConfigurationPage.h"
#include "Language.h"
#include "QuarantinePage.h"
#include "ScaledLayout.h"
#include "ScanPage.h"
#include "Skin.h"
#include "StatusPage.h"
#include "UpdatePage.h"
#include "WorkingFolders.h"

namespace dw::console {

inline constexpr wchar_t kConsoleClass[] = L"TaDialWard";

enum class Page { Status, Scan, Quarantine, Configuration };

// An argument of the command line without surrounding blanks and quotes.
std::wstring TrimmedArgument(const std::wstring& argument);

class TaDialWard {
 public:
  TaDialWard(std::wstring programFolder, std::vector<std::wstring> arguments, WorkingFolders folders);
  ~TaDialWard();
  TaDialWard(const TaDialWard&) = delete;
  TaDialWard& operator=(const TaDialWard&) = delete;

  bool Create(HINSTANCE instance);
  // Shows the window, then calls `whenShown` (work the first page does not need) before the other
  // pages are made, and runs the message loop.
  int Run(const std::function<void()>& whenShown);

  HWND Window() const { return window_; }
  ui::TLanguage& Language() { return language_; }
  void ShowPage(Page page);
  // The four page entries of the left menu, disabled while a scan runs.
  void EnableMenu(bool enabled);
  bool MenuEnabled() const { return menuEnabled_; }
  void BringToFront();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateFrame();
  void PlaceSystemButtons(int width);
  void OnSize(int width);
  void FitToDisplay(int width, int height);
  void CreateMenu();
  void CreateStatusPage();
  void CreateUpdatePage();
  // "Update Now": the update page takes the page area, the menu waits until it ends.
  void StartUpdate();
  void ShowUpdatePage();
  std::array<HWND, 4> PagePanels() const;
  void UpdateEnded(int operation, int result);
  void OfferRestartForUpdatedModules();
  void CompletePages();
  void LoadTexts();
  void Paint();
  void OnCommand(int id);
  void OnShown();
  void OpenHelp();
  void AskForFirstUpdate();
  void NotifyLanguageChanged();
  void OfferCrashReport();

  std::wstring programFolder_;
  std::vector<std::wstring> arguments_;
  WorkingFolders folders_;
  ui::TLanguage language_;
  std::unique_ptr<ui::TSkin> skin_;
  ui::TScaledLayout layout_;  // smaller on a small display
  HWND window_ = nullptr;
  HWND systemButtons_[3] = {};  // minimise, maximise or restore, close
  HWND title_ = nullptr;       // labStartCenter
  HWND marker_ = nullptr;      // Shape1, beside the selected entry
  HWND menuLabels_[5] = {};
  std::unique_ptr<TStatusPage> status_;
  std::unique_ptr<TScanPage> scan_;
  std::unique_ptr<TQuarantinePage> quarantine_;
  std::unique_ptr<TUpdatePage> update_;
  std::unique_ptr<TConfigurationPage> configuration_;
  bool menuEnabled_ = true;
  bool restartOffered_ = false;  // once per run
  bool shownOnce_ = false;
  Page page_ = Page::Status;
};

}  // namespace dw::console
