// TDWWizardMainForm: the wizard's borderless main window. Its caption bar, the header picture, the
// step indicator (four step labels and a progress bar), the large step title, one page at a time
// with its buttons at the bottom, and the help panel at the right. The window class name is how the
// console finds it.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string>

#include "GuardStarter.h"
#include "HelpBox.h"
#include "Language.h"
#include "PreventionPage.h"
#include "ScaledLayout.h"
#include "ScanPage.h"
#include "Skin.h"
#include "UpdateOptionsPage.h"
#include "UpdatePage.h"
#include "WizardSteps.h"
#include "WorkingFolders.h"

namespace dw::wizard {

inline constexpr wchar_t kWizardClass[] = L"TDWWizardMainForm";

class TDWWizardMainForm {
 public:
  TDWWizardMainForm(std::wstring programFolder, WorkingFolders folders);
  ~TDWWizardMainForm();
  TDWWizardMainForm(const TDWWizardMainForm&) = delete;
  TDWWizardMainForm& operator=(const TDWWizardMainForm&) = delete;

  bool Create(HINSTANCE instance);
  // Shows the window and runs the message loop until it closes.
  int Run();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateFrame();
  void CreateStepIndicator();
  void CreatePages();
  void CreateFooter();
  void LoadTexts();
  void ShowPage(WizardPage page);
  void ShowHelp(int number);
  void OnCommand(int id);
  void WelcomeNext();
  void UpdateNow();
  void UpdateEnded(int result);
  void CleanComputerNext();
  void PreventionNext();
  void CloseSetupWizard();
  void OpenHelp();
  void Paint();
  bool ColourStatic(HWND control, HDC dc, LRESULT& brush);
  void FitToDisplay(int width, int height);

  std::wstring programFolder_;
  WorkingFolders folders_;
  ui::TLanguage language_;
  std::unique_ptr<ui::TSkin> skin_;
  ui::TScaledLayout layout_;
  TGuardStarter guardStarter_;
  HWND window_ = nullptr;
  HWND systemButtons_[2] = {};  // minimise, close
  HWND caption_ = nullptr;      // labCaption, the window's title
  std::array<HWND, kStepCount> stepLabels_{};
  HWND stepBar_ = nullptr;
  HWND stepTitle_ = nullptr;  // labUpdate
  HWND picture_ = nullptr;
  HWND helpPicture_ = nullptr;
  HWND helpLink_ = nullptr;
  std::array<HWND, kPageCount> panels_{};
  std::array<HWND, kPageCount> pageButtons_{};  // each page's button at the bottom
  std::unique_ptr<THelpBox> help_;
  std::unique_ptr<TUpdateOptionsPage> options_;
  std::unique_ptr<console::TUpdatePage> update_;
  std::unique_ptr<console::TScanPage> scan_;
  std::unique_ptr<TPreventionPage> prevention_;
  WizardPage page_ = WizardPage::Welcome;
  int helpPanel_ = 1;
  bool updateEnded_ = false;
  bool scanStarted_ = false;
};

}  // namespace dw::wizard
