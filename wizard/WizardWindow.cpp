// The wizard's main window; see WizardWindow.h.
#include "WizardWindow.h"

#include <algorithm>

#include "ChildControl.h"
#include "ComponentName.h"
#include "ConsoleValues.h"
#include "MainFrame.h"
#include "StoredPlacement.h"
#include "GuardMessages.h"
#include "Handle.h"
#include "KitFonts.h"
#include "Link.h"
#include "MessageBox.h"
#include "ModalLoop.h"
#include "ProductRegistry.h"
#include "ProgramHelp.h"
#include "SuiteLibraries.h"
#include "SystemButton.h"
#include "WindowClass.h"
#include "WindowShape.h"
#include "StepBar.h"
#include "WizardTexts.h"

namespace dw::wizard {

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 575;
constexpr int kCaptionHeight = 24;
constexpr int kHeaderHeight = 124;  // the header picture's own height
constexpr int kStepTop = kCaptionHeight + kHeaderHeight + 8;
constexpr int kLeft = 20;
constexpr int kTrackWidth = 394;  // the bar's width on the last page
constexpr int kTitleTop = kStepTop + 34;
constexpr console::ControlPlace kPageArea{kLeft, kTitleTop + 40, 550, 522 - kTitleTop - 40};
constexpr RECT kHelpArea{590, kTitleTop, 785, 522};
constexpr int kFooterTop = 532;
constexpr int kSmallDisplayWidth = 640;
constexpr int kSmallDisplayHeight = 480;
constexpr int kSmallLayoutPercent = 80;
constexpr UINT kMsgFillSmallScreen = WM_APP + 10;  // the scan thread's are WM_APP + 40 to 43
constexpr COLORREF kTrackColour = RGB(226, 230, 236);
constexpr COLORREF kTextColour = RGB(30, 40, 70);

// The single-instance mutex of the product family's stand-alone scanner: an update must not
// replace its files under it.
constexpr wchar_t kScannerMutex[] = L"vantrel_scanner";

enum : int { kIdClose = 300, kIdHelp = 301, kIdPageButton = 310 };  // to 315, in the order of WizardPage

struct StepLabel {
  const wchar_t* caption;
  const wchar_t* name;
  int x;
};
constexpr StepLabel kStepLabels[kStepCount] = {{L"Update", L"labMenuUpdate", 0},
                                               {L"Clean Computer", L"labMenuCleanComputer", 109},
                                               {L"Dialer Prevention", L"labMenuDialerPrevention", 252},
                                               {L"Finished", L"labMenuFinished", 384}};

struct PageButton {
  const wchar_t* caption;
  const wchar_t* name;
};
constexpr PageButton kPageButtons[kPageCount] = {{L"Next", L"btnWelcomeNext"},
                                                 {L"Update Now", L"btnUpdateNow"},
                                                 {L"Next", L"btnCleanComputerNow"},
                                                 {L"Next", L"btnDialerPreventionNow"},
                                                 {L"Next", L"btnFinishedNow"},
                                                 {L"Close setup wizard", L"btnCloseSetupWizard"}};

bool ProgramRuns(const wchar_t* mutex) { return static_cast<bool>(ScopedHandle(OpenMutexW(SYNCHRONIZE, FALSE, mutex))); }

}  // namespace

TDWWizardMainForm::TDWWizardMainForm(std::wstring programFolder, WorkingFolders folders)
    : programFolder_(std::move(programFolder)),
      folders_(std::move(folders)),
      language_(programFolder_),
      guardStarter_(programFolder_ + L"vtdwsentry.exe") {}

TDWWizardMainForm::~TDWWizardMainForm() {
  scan_.reset();
  if (window_) DestroyWindow(window_);
}

bool TDWWizardMainForm::Create(HINSTANCE instance) {
  ui::EnsureWindowClass(kWizardClass, &TDWWizardMainForm::WindowProc, nullptr, CS_DBLCLKS);
  skin_ = std::make_unique<ui::TSkin>(programFolder_, L"Vantrel Free");
  window_ = CreateWindowExW(WS_EX_APPWINDOW | WS_EX_CONTROLPARENT, kWizardClass, kWizardCaption,
                            WS_POPUP | WS_CLIPCHILDREN | WS_MINIMIZEBOX | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT,
                            kWidth, kHeight, nullptr, nullptr, instance, this);
  if (!window_) return false;
  CreateFrame();
  CreateStepIndicator();
  CreatePages();
  CreateFooter();
  LoadTexts();
  options_->Fill();
  ui::SetRoundedRegion(window_);
  console::RestorePlacement(window_, SIZE{kWidth, kHeight});
  ShowPage(WizardPage::Welcome);
  return true;
}

void TDWWizardMainForm::CreateFrame() {
  systemButtons_[0] = ui::CreateSystemButton(window_, ui::SystemButtonKind::Minimize, 0, 0);
  systemButtons_[1] = ui::CreateSystemButton(window_, ui::SystemButtonKind::Close, 0, 0);
  // The title is drawn on the caption bar from the window text; the label carries it for the
  // language files.
  caption_ = console::AddControl(window_, L"STATIC", kWizardCaption, SS_LEFT, {0, 0, 0, 0}, -1, nullptr, L"labCaption");
  ShowWindow(caption_, SW_HIDE);
}

void TDWWizardMainForm::CreateStepIndicator() {
  const HFONT bold = ui::GetKitFont(ui::KitFont::Bold);
  for (int i = 0; i < kStepCount; ++i) {
    stepLabels_[i] = console::AddControl(window_, L"STATIC", kStepLabels[i].caption, SS_LEFT | SS_NOPREFIX,
                                         {kLeft + kStepLabels[i].x, kStepTop, 130, 18}, -1, bold, kStepLabels[i].name);
  }
  stepBar_ = CreateStepBar(window_, {kLeft, kStepTop + 22, 20, 5});
  stepTitle_ = console::AddControl(window_, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, {kLeft, kTitleTop, 500, 32}, -1,
                                   ui::GetKitFont(ui::KitFont::Big), L"labUpdate");
  picture_ = console::AddControl(window_, L"STATIC", L"", SS_BITMAP, {kWidth - 60, kStepTop, 40, 40}, -1, nullptr,
                                 L"imgStep");
}

void TDWWizardMainForm::CreatePages() {
  const HFONT normal = ui::GetKitFont(ui::KitFont::Normal);
  const console::ControlPlace inside{10, 10, kPageArea.width - 20, 0};

  panels_[0] = console::CreatePanel(window_, kPageArea, L"pnlWelcome");
  console::AddControl(panels_[0], L"STATIC", L"Welcome to the Vantrel DialWard Security Wizard", SS_LEFT,
                      {inside.x, inside.y, inside.width, 20}, -1, ui::GetKitFont(ui::KitFont::Bold), L"labWelcome");
  console::AddControl(panels_[0], L"STATIC",
                      L"In a few steps the wizard updates Vantrel DialWard, looks for dialers on your computer and "
                      L"turns on the protection against them. Press \"Next\" to begin.",
                      SS_LEFT, {inside.x, 40, inside.width, 60}, -1, normal, L"labWelcomeText");

  options_ = std::make_unique<TUpdateOptionsPage>(window_, kPageArea, language_);
  panels_[1] = options_->Panel();

  console::UpdatePageActions actions;
  actions.finished = [this](int, int result) { UpdateEnded(result); };
  update_ = std::make_unique<console::TUpdatePage>(window_, kPageArea, language_, programFolder_, folders_,
                                                   std::move(actions));
  panels_[2] = update_->Panel();

  console::ScanPageActions scanActions;
  scanActions.scanStarted = [this] {
    scanStarted_ = true;
    ShowWindow(pageButtons_[3], SW_SHOW);
  };
  scanActions.scanEnded = [this] { ShowWindow(pageButtons_[3], SW_SHOW); };
  console::ScanPageVariant variant;
  variant.scanCaption = L"Scan folder";
  variant.scanName = L"btnScanFolder";
  variant.addToTotal = false;
  variant.offerRestartForShares = false;
  variant.scanAgain = false;
  scan_ = std::make_unique<console::TScanPage>(window_, kPageArea, language_, std::move(scanActions), variant);
  panels_[3] = scan_->Panel();

  prevention_ = std::make_unique<TPreventionPage>(window_, kPageArea, programFolder_ + L"vtdwsentry.exe");
  panels_[4] = prevention_->Panel();

  panels_[5] = console::CreatePanel(window_, kPageArea, L"pnlFinished");
  console::AddControl(panels_[5], L"STATIC",
                      L"Vantrel DialWard is set up. Press \"Close setup wizard\" to leave the wizard.", SS_LEFT,
                      {inside.x, inside.y, inside.width, 60}, -1, normal, L"labFinishedText");

  help_ = std::make_unique<THelpBox>(window_, kHelpArea);
}

void TDWWizardMainForm::CreateFooter() {
  const HFONT normal = ui::GetKitFont(ui::KitFont::Normal);
  console::AddControl(window_, L"BUTTON", L"-- Close --", BS_PUSHBUTTON | WS_TABSTOP, {kLeft, kFooterTop, 110, 26},
                      kIdClose, normal, L"btnClose");
  for (int i = 0; i < kPageCount; ++i) {
    pageButtons_[i] = console::AddControl(
        window_, L"BUTTON", kPageButtons[i].caption, BS_PUSHBUTTON | WS_TABSTOP,
        {kPageArea.x + kPageArea.width - 150, kFooterTop, 150, 26}, kIdPageButton + i, normal, kPageButtons[i].name);
  }
  helpPicture_ = console::AddControl(window_, L"STATIC", L"", SS_BITMAP | SS_NOTIFY, {kWidth - 100, kFooterTop - 4, 40, 40},
                                     kIdHelp, nullptr, L"imgHelp");
  SendMessageW(helpPicture_, STM_SETIMAGE, IMAGE_BITMAP,
               reinterpret_cast<LPARAM>(skin_->Menu(ui::MenuPicture::Help)));
  helpLink_ = ui::CreateLink(window_, L"help", kIdHelp, kWidth - 55, kFooterTop + 6, 40, 18);
  if (helpLink_) ui::SetComponentName(helpLink_, L"labHelp");
}

void TDWWizardMainForm::LoadTexts() {
  LoadWizardTexts(language_, window_);
  const std::wstring caption = console::WindowText(caption_);
  SetWindowTextW(window_, (caption.empty() ? std::wstring(kWizardCaption) : caption).c_str());
  if (scan_) scan_->Localise();
  ShowPage(page_);
  InvalidateRect(window_, nullptr, TRUE);
}

void TDWWizardMainForm::ShowPage(WizardPage page) {
  page_ = page;
  const PageLook look = LookOf(page);
  const int index = static_cast<int>(page);
  for (int i = 0; i < kPageCount; ++i) {
    if (panels_[i]) ShowWindow(panels_[i], i == index ? SW_SHOW : SW_HIDE);
    ShowWindow(pageButtons_[i], SW_HIDE);
  }
  const bool buttonShows = (page != WizardPage::Downloading || updateEnded_) && (page != WizardPage::Scan || scanStarted_);
  if (buttonShows) ShowWindow(pageButtons_[index], SW_SHOW);
  RECT bar{};
  GetWindowRect(stepBar_, &bar);
  SetWindowPos(stepBar_, nullptr, 0, 0, layout_.Scaled(look.barWidth), bar.bottom - bar.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowTextW(stepTitle_, console::WindowText(stepLabels_[static_cast<int>(look.step)]).c_str());
  SendMessageW(picture_, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(skin_->Menu(look.picture)));
  for (HWND label : stepLabels_) InvalidateRect(label, nullptr, TRUE);
  ShowHelp(look.helpPanel);
}

void TDWWizardMainForm::ShowHelp(int number) {
  helpPanel_ = number;
  help_->Show(HelpCaption(language_, number), HelpText(language_, number));
}

// Welcome, "Next": the options come first; the update waits while the scanner runs, whose files it
// would replace.
void TDWWizardMainForm::WelcomeNext() {
  ShowPage(WizardPage::SettingsUpdater);
  if (ProgramRuns(kScannerMutex)) ui::ShowMessageBox(window_, 0, language_.GetString(L"msgCloseScanner"));
}

// "Update Now": the options are stored and the update runs as the console's, without delivering
// quarantined files first.
void TDWWizardMainForm::UpdateNow() {
  if (update_->Running()) return;
  options_->Store();
  updateEnded_ = false;
  ShowPage(WizardPage::Downloading);
  update_->UpdateNow();
}

void TDWWizardMainForm::UpdateEnded(int result) {
  updateEnded_ = true;
  if (page_ == WizardPage::Downloading) ShowWindow(pageButtons_[static_cast<int>(WizardPage::Downloading)], SW_SHOW);
  // The guard picks up files the update installed.
  if (result > 0) {
    if (const HWND guard = FindWindowW(guard::kGuardWindowClass, nullptr)) {
      PostMessageW(guard, guard::kMsgFilesUpdated, 1, 1);
    }
  }
}

// Update page, "Next": the engine is made ready for the scan (with the detection data the update
// may have brought).
void TDWWizardMainForm::CleanComputerNext() {
  const EngineLibrary& engine = EngineLibrary::Instance();
  const engine::Exports& exports = engine.Exports();
  if (exports.Init) exports.Init();
  engine.SetFolders(folders_.temporary, folders_.quarantine);
  console::TScanThread::RegisterInfectionHandler();
  if (exports.RefreshQuarantineList) exports.RefreshQuarantineList();
  if (exports.LoadFalsePositives) exports.LoadFalsePositives();
  ShowPage(WizardPage::Scan);
  scan_->Shown();
}

void TDWWizardMainForm::PreventionNext() {
  if (!prevention_->StoreAutostart()) ui::ShowMessageBox(window_, 0, language_.GetString(L"msgSettingNotSaved"));
  if (prevention_->ActivateNow()) guardStarter_.StartOnce();
  ShowPage(WizardPage::Finished);
}

void TDWWizardMainForm::CloseSetupWizard() {
  if (prevention_->ActivateNow()) guardStarter_.StartOnce();
  PostMessageW(window_, WM_CLOSE, 0, 0);
}

void TDWWizardMainForm::OpenHelp() { console::OpenProgramHelp(programFolder_, language_.Code()); }

void TDWWizardMainForm::OnCommand(int id) {
  switch (id - kIdPageButton) {
    case static_cast<int>(WizardPage::Welcome):
      return WelcomeNext();
    case static_cast<int>(WizardPage::SettingsUpdater):
      return UpdateNow();
    case static_cast<int>(WizardPage::Downloading):
      return CleanComputerNext();
    case static_cast<int>(WizardPage::Scan):
      return ShowPage(WizardPage::DialerPrevention);
    case static_cast<int>(WizardPage::DialerPrevention):
      return PreventionNext();
    case static_cast<int>(WizardPage::Finished):
      return CloseSetupWizard();
  }
  if (id == kIdClose) PostMessageW(window_, WM_CLOSE, 0, 0);
  if (id == kIdHelp) OpenHelp();
}

// The pages are laid out for 800 x 575: a small display gets them smaller, with the window filling
// the work area, and without the large help picture; a large one gets the normal layout back.
void TDWWizardMainForm::FitToDisplay(int width, int height) {
  const bool small = width <= kSmallDisplayWidth || height <= kSmallDisplayHeight;
  const int percent = small ? kSmallLayoutPercent : 100;
  if (percent == layout_.Percent()) return;
  if (ui::IsMaximizedToWorkArea(window_)) ui::RestoreFromWorkArea(window_);
  layout_.Apply(window_, percent);
  SetWindowPos(window_, nullptr, 0, 0, layout_.Scaled(kWidth), layout_.Scaled(kHeight),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(helpPicture_, small ? SW_HIDE : SW_SHOW);
  if (small) ui::MaximizeToWorkArea(window_);
  help_->Arrange();
  ShowPage(page_);
  InvalidateRect(window_, nullptr, TRUE);
}

int TDWWizardMainForm::Run() {
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
  SetForegroundWindow(window_);
  return ui::RunMainLoop(window_);
}

void TDWWizardMainForm::Paint() {
  PAINTSTRUCT paint{};
  const HDC dc = BeginPaint(window_, &paint);
  RECT area{};
  GetClientRect(window_, &area);
  FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
  ui::DrawTitleStrip(dc, RECT{0, 0, area.right, kCaptionHeight}, console::WindowText(window_).c_str(), 10, 60);
  const RECT header{0, kCaptionHeight, area.right, layout_.Scaled(kCaptionHeight + kHeaderHeight)};
  ui::DrawStretchedHeader(dc, skin_->Header(), header);
  // The bar's track, under the bar window.
  const RECT track{layout_.Scaled(kLeft), layout_.Scaled(kStepTop + 22), layout_.Scaled(kLeft + kTrackWidth),
                   layout_.Scaled(kStepTop + 27)};
  SetDCBrushColor(dc, kTrackColour);
  FillRect(dc, &track, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  EndPaint(window_, &paint);
}

// The step labels in the colours of their steps, the title in the lit step's colour.
bool TDWWizardMainForm::ColourStatic(HWND control, HDC dc, LRESULT& brush) {
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  SetTextColor(dc, kTextColour);
  for (int i = 0; i < kStepCount; ++i) {
    if (control == stepLabels_[i]) SetTextColor(dc, StepColour(static_cast<Step>(i), LookOf(page_).step));
  }
  if (control == stepTitle_) SetTextColor(dc, kStepLitColour);
  brush = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
  return true;
}

LRESULT CALLBACK TDWWizardMainForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ui::GuardedProcedure(window, message, wParam, lParam, [&]() -> LRESULT {
    auto* form = ui::WindowObject<TDWWizardMainForm>(window, message, lParam);
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCCREATE) form->window_ = window;
    return form->Handle(message, wParam, lParam);
  });
}

LRESULT TDWWizardMainForm::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (scan_ && scan_->OnScanMessage(message, wParam, lParam, result)) return result;
  if (console::HandleMainFrameMessage(window_, message, wParam, lParam,
                                      SIZE{layout_.Scaled(kWidth), layout_.Scaled(kHeight)}, result)) {
    return result;
  }
  switch (message) {
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED && systemButtons_[0]) {
        const int width = LOWORD(lParam);
        const int top = (kCaptionHeight - ui::kSystemButtonSize) / 2;
        for (int i = 0; i < 2; ++i) {
          SetWindowPos(systemButtons_[i], nullptr, width - (2 - i) * (ui::kSystemButtonSize + 2) - 6, top,
                       ui::kSystemButtonSize, ui::kSystemButtonSize, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if (ui::IsMaximizedToWorkArea(window_)) {
          SetWindowRgn(window_, nullptr, TRUE);
        } else {
          ui::SetRoundedRegion(window_);
        }
        InvalidateRect(window_, nullptr, TRUE);
      }
      return 0;
    case WM_ACTIVATE:
      // On a screen of at most 800 x 600 the wizard fills the work area.
      if (console::FillsSmallScreenOnActivation(window_, wParam, SIZE{kWidth, 600})) {
        PostMessageW(window_, kMsgFillSmallScreen, 0, 0);
      }
      break;
    case kMsgFillSmallScreen:
      if (!ui::IsMaximizedToWorkArea(window_)) ui::MaximizeToWorkArea(window_);
      return 0;
    case WM_DISPLAYCHANGE:
      FitToDisplay(LOWORD(lParam), HIWORD(lParam));
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      if (scan_ && scan_->OnCommand(id, code)) return 0;
      if (update_ && update_->OnCommand(id, code)) return 0;
      if (options_ && options_->OnCommand(id, code)) return 0;
      if (code == BN_CLICKED) OnCommand(id);
      return 0;
    }
    case WM_CTLCOLORSTATIC:
      if (ColourStatic(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam), result)) return result;
      break;
    case WM_KEYDOWN:
      if (wParam == VK_F1) OpenHelp();
      return 0;
    case guard::kMsgCloseGuard:
      PostMessageW(window_, WM_CLOSE, 0, 0);
      return 0;
    case guard::kMsgLanguageChanged:
      LoadTexts();
      return 0;
    case console::kMsgUpdateCall:
      return update_->OnUpdateCall(static_cast<int>(wParam), *reinterpret_cast<const std::wstring*>(lParam));
    case console::kMsgPendingNotice:
      update_->ShowPendingNotice();
      return 0;
    case WM_CLOSE:
      console::StorePlacement(window_);
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      window_ = nullptr;
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace dw::wizard
