// The console's main window; see ConsoleWindow.h.
#include "ConsoleWindow.h"

#include "ChildControl.h"
#include "ConsoleTexts.h"
#include "ConsoleValues.h"
#include "MainFrame.h"
#include "StoredPlacement.h"
#include "CrashReportSender.h"
#include "GuardMessages.h"
#include "ElevationRestart.h"
#include "Handle.h"
#include "KitFonts.h"
#include "OsUnit.h"
#include "MessageBox.h"
#include "ModalLoop.h"
#include "ProductStore.h"
#include "ProgramHelp.h"
#include "ProgramFolder.h"
#include "RestartList.h"
#include "SingleInstance.h"
#include "SuiteLibraries.h"
#include "SystemButton.h"
#include "WindowClass.h"
#include "WindowShape.h"

namespace dw::console {

namespace {

// Builds and runs the console's main window: Create makes the window, its buttons, title and menu,
// then Run shows it, adds the pages, handles the start-up requests and pumps messages until the
// window is destroyed. Handle receives the messages and offers commands to the pages before the
// menu. page_ holds the chosen menu page; the update page covers the page area without a Page
// value of its own. menuEnabled_, switched by the scan and update pages through callbacks, holds
// back page changes and new requests. Create must have succeeded before Run is called.
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kCaptionHeight = 24;
constexpr int kHeaderHeight = 110;
constexpr int kMenuWidth = 180;
constexpr int kPageTop = kCaptionHeight + kHeaderHeight + 30;
// A display at most this size gets the whole layout at kSmallLayoutPercent, maximised.
constexpr int kSmallDisplayWidth = 640;
constexpr int kSmallDisplayHeight = 480;
// 80 percent of 800 x 600 is exactly 640 x 480, so the reduced layout just fits the largest
// display that counts as small.
constexpr int kSmallLayoutPercent = 80;
// Posted at activation on a screen too small for the normal window: maximise unless already done.
constexpr UINT kMsgFillSmallScreen = WM_APP + 10;  // the scan thread's are WM_APP + 40 to 43
constexpr COLORREF kMenuColour = 12676627;
constexpr COLORREF kMenuSelectedColour = 12085779;
constexpr COLORREF kMenuPanelColour = RGB(236, 242, 250);

// The id minus kIdMenu is the index into the menu arrays and, for 200 to 203, the value of Page.
// 204 is help, which has no page. New entries must keep the ids, arrays and Page in step.
enum : int { kIdMenu = 200 };  // to 204: the four pages and help
constexpr const wchar_t* kMenuCaptions[] = {L"Security Status", L"Scan for dialers", L"Quarantine", L"Configuration",
                                            L"Help"};
constexpr const wchar_t* kMenuNames[] = {L"labSecurityStatus", L"labScanPC", L"labQuarantine", L"labConfiguration",
                                         L"labHelp"};

// The area right of the menu strip with a margin of 10: 190, 164, 600 wide and 426 high. The
// values are for the full layout; FitToDisplay scales the pages once they are built.
ControlPlace PageArea() { return {kMenuWidth + 10, kPageTop, kWidth - kMenuWidth - 20, kHeight - kPageTop - 10}; }

}  // namespace

// Strips blanks, tabs and quotes from both ends only, so a quoted "/S" followed by a blank becomes
// /S while inner blanks stay. An argument made up of nothing else gives an empty string, which
// matches no request in OnShown.
std::wstring TrimmedArgument(const std::wstring& argument) {
  const size_t first = argument.find_first_not_of(L" \t\"");
  if (first == std::wstring::npos) return {};
  const size_t last = argument.find_last_not_of(L" \t\"");
  return argument.substr(first, last - first + 1);
}

// language_ is built from the member programFolder_, as the parameter has been moved from by then.
// Members are initialised in declaration order, so programFolder_ must stay declared before
// language_.
TaDialWard::TaDialWard(std::wstring programFolder, std::vector<std::wstring> arguments, WorkingFolders folders)
    : programFolder_(std::move(programFolder)),
      arguments_(std::move(arguments)),
      folders_(std::move(folders)),
      language_(programFolder_) {}

// The scan page goes first, while its parent window still exists. window_ is already null when the
// window was closed normally, because WM_DESTROY clears it, so the window is destroyed here only
// if that never happened.
TaDialWard::~TaDialWard() {
  scan_.reset();
  if (window_) DestroyWindow(window_);
}

bool TaDialWard::Create(HINSTANCE instance) {
  ui::EnsureWindowClass(kConsoleClass, &TaDialWard::WindowProc, nullptr, CS_DBLCLKS);
  skin_ = std::make_unique<ui::TSkin>(programFolder_, L"DialWard");
  window_ = CreateWindowExW(WS_EX_APPWINDOW | WS_EX_CONTROLPARENT, kConsoleClass, L"Vantrel DialWard",
                            WS_POPUP | WS_CLIPCHILDREN | WS_MINIMIZEBOX | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT,
                            kWidth, kHeight, nullptr, nullptr, instance, this);
  if (!window_) return false;
  RestartUpdatedPrograms(programFolder_, ui::ProgramFile());
  CreateFrame();
  CreateMenu();
  LoadTexts();
  ui::SetRoundedRegion(window_);
  RestorePlacement(window_, SIZE{kWidth, kHeight});
  ShowPage(Page::Status);
  return true;
}

// The actions are only stored here. The scan action uses scan_ without a test, which holds because
// CompletePages runs before the message loop delivers any click.
void TaDialWard::CreateStatusPage() {
  status_ = std::make_unique<TStatusPage>(window_, PageArea(), language_, programFolder_,
                                          StatusActions{[this] {
                                                          ShowPage(Page::Scan);
                                                          scan_->StartScan();
                                                        },
                                                        [this] {
                                                          ShowPage(Page::Configuration);
                                                          if (configuration_) configuration_->ShowPreferences();
                                                        },
                                                        [this] {
                                                          LoadTexts();
                                                          NotifyLanguageChanged();
                                                        },
                                                        [this] { StartUpdate(); }});
  // Run again now that status_ is set: this gives the new page its texts, refreshes it and,
  // through ShowPage, makes its panel visible.
  LoadTexts();
  status_->FillLanguages();
}

// The pages the window does not open on are built once it shows, before it handles any message:
// nothing can reach them earlier.
void TaDialWard::CompletePages() {
  scan_ = std::make_unique<TScanPage>(window_, PageArea(), language_,
                                      ScanPageActions{[this](bool enabled) { EnableMenu(enabled); },
                                                      [this] { status_->ShowLastScan(true); }, {}});
  quarantine_ = std::make_unique<TQuarantinePage>(
      window_, PageArea(), language_, folders_.quarantine, QuarantineActions{[this](const std::wstring& list) {
        ShowUpdatePage();
        update_->SubmitFiles(list);
      }});
  quarantine_->Fill();
  CreateUpdatePage();
  configuration_ = std::make_unique<TConfigurationPage>(window_, PageArea(), programFolder_, language_);
  LoadConsoleTexts(language_, window_);  // the captions the language gives the new pages
  scan_->Localise();
  configuration_->Localise();
  ShowPage(page_);
  FitToDisplay(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  DeleteOldFiles(programFolder_);
  store::WriteSetting(L"InfoBox", L"|10|ID_NEWS|ID_UPDATE|ID_RESTART|");
}

// The item name and submission callbacks use quarantine_ without a test, so the quarantine page
// has to be built first, as CompletePages does.
void TaDialWard::CreateUpdatePage() {
  UpdatePageActions actions;
  actions.enableMenu = [this](bool enabled) { EnableMenu(enabled); };
  actions.back = [this] { ShowPage(page_); };
  actions.finished = [this](int operation, int result) { UpdateEnded(operation, result); };
  actions.markSubmitted = [](int item) {
    const engine::Exports& engine = EngineLibrary::Instance().Exports();
    if (engine.SetQuarantineList_SubmitStatus) engine.SetQuarantineList_SubmitStatus(item, -1);
  };
  actions.itemName = [this](int item) { return quarantine_->EntryFileName(item); };
  actions.submissionBeforeUpdate = [this] { return quarantine_->PackForUpdate(); };
  update_ = std::make_unique<TUpdatePage>(window_, PageArea(), language_, programFolder_, folders_, std::move(actions));
}

// Does nothing while the update page is missing, an update is running or the menu is disabled.
// Setting page_ makes the back link lead to the Security Status page; the menu marker is not moved
// here, so a caller coming from another page calls ShowPage first, as the kMsgConsoleUpdateNow
// branch does.
void TaDialWard::StartUpdate() {
  if (!update_ || update_->Running() || !menuEnabled_) return;
  page_ = Page::Status;
  ShowUpdatePage();
  update_->UpdateNow();
}

// The update page takes the place of the page area; page_ stays, for the back link.
void TaDialWard::ShowUpdatePage() {
  for (HWND panel : PagePanels()) {
    if (panel) ShowWindow(panel, SW_HIDE);
  }
  SetWindowTextW(title_, language_.GetString(L"msgUpdate").c_str());
  ShowWindow(update_->Panel(), SW_SHOW);
}

void TaDialWard::UpdateEnded(int operation, int result) {
  if (operation == 0) {
    if (status_) status_->Refresh();
    if (result > 0) {
      if (const HWND guard = FindWindowW(guard::kGuardWindowClass, nullptr)) {
        PostMessageW(guard, guard::kMsgFilesUpdated, 1, 1);
      }
      const engine::Exports& engine = EngineLibrary::Instance().Exports();
      if (engine.LoadFalsePositives) engine.LoadFalsePositives();
      OfferRestartForUpdatedModules();
    }
  } else if (quarantine_) {
    quarantine_->Fill();
  }
  EnableMenu(true);
}

// Programs whose files the update moved aside run the old code until they start again: the console
// offers to start itself again (and the service first, when its modules were among them).
void TaDialWard::OfferRestartForUpdatedModules() {
  const FrameworkLibrary& framework = FrameworkLibrary::Instance();
  if (restartOffered_) return;
  const int status = framework.UpdateStatus();
  if (status <= 0) return;
  restartOffered_ = true;
  if (ui::ShowMessageBox(window_, ui::kMessageBoxYesNo, language_.GetString(L"msgAppRestart")) != 1) return;
  if (status > 1 && !IsWindows9x(GetOperatingSystem())) framework.RestartService();
  // The new console must not find this one's instance mutex.
  ReleaseSingleInstance();
  if (!StartAgain(ui::ProgramFile())) {
    AcquireSingleInstance();
    return;
  }
  PostMessageW(window_, WM_CLOSE, 0, 0);
}

void TaDialWard::CreateFrame() {
  // The order fixes the indexes used elsewhere: systemButtons_[1] is the maximise button that
  // other methods click, and systemButtons_[0] being set tells WM_SIZE that the frame exists.
  static constexpr ui::SystemButtonKind kKinds[] = {ui::SystemButtonKind::Minimize, ui::SystemButtonKind::Maximize,
                                                    ui::SystemButtonKind::Close};
  for (int i = 0; i < 3; ++i) systemButtons_[i] = ui::CreateSystemButton(window_, kKinds[i], 0, 0);
  PlaceSystemButtons(kWidth);
  title_ = AddControl(window_, L"STATIC", L"", SS_LEFT | SS_NOPREFIX,
                      {kMenuWidth + 10, kCaptionHeight + kHeaderHeight + 4, 400, 22}, -1,
                      ui::GetKitFont(ui::KitFont::Title), L"labStartCenter");
}

void TaDialWard::CreateMenu() {
  marker_ = AddControl(window_, L"STATIC", L"", SS_BLACKRECT, {4, 0, 6, 28}, -1, nullptr, L"Shape1");
  static constexpr ui::MenuPicture kPictures[] = {ui::MenuPicture::Status, ui::MenuPicture::ScanPC,
                                                   ui::MenuPicture::Quarantine, ui::MenuPicture::Configuration,
                                                   ui::MenuPicture::Help};
  static constexpr const wchar_t* kPictureNames[] = {L"imgSecurityStatus", L"imgScanPC", L"imgQuarantine",
                                                     L"imgConfiguration", L"imgHelp"};
  for (int i = 0; i < 5; ++i) {
    // The entries start at 144 and follow every 52 pixels: 144, 196, 248, 300 and 352. Each label
    // sits 3 pixels lower than its picture.
    const int y = kPageTop - 20 + i * 52;
    const HWND picture = AddControl(window_, L"STATIC", L"", SS_BITMAP, {14, y, 40, 40}, -1, nullptr, kPictureNames[i]);
    // The bitmaps come from skin_, which Create therefore makes before the menu.
    SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(skin_->Menu(kPictures[i])));
    menuLabels_[i] = AddControl(window_, L"BUTTON", kMenuCaptions[i], BS_OWNERDRAW | WS_TABSTOP,
                                {58, y + 3, kMenuWidth - 62, 34}, kIdMenu + i, ui::GetKitFont(ui::KitFont::Bold),
                                kMenuNames[i]);
  }
}

// The system buttons stay at the right end of the caption bar, at their size, whatever the window's
// width and layout.
void TaDialWard::PlaceSystemButtons(int width) {
  const int top = (kCaptionHeight - ui::kSystemButtonSize) / 2;
  for (int i = 0; i < 3; ++i) {
    // Works from the right edge: the last button ends 8 pixels before it (2 + 6), and each earlier
    // one is a button's width plus 2 further left.
    SetWindowPos(systemButtons_[i], nullptr, width - (3 - i) * (ui::kSystemButtonSize + 2) - 6, top,
                 ui::kSystemButtonSize, ui::kSystemButtonSize, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// The pages are laid out for 800 x 600: a display too small for that gets them smaller, with the
// window filling the work area; a display large enough again gets the normal layout back.
void TaDialWard::FitToDisplay(int width, int height) {
  // One short side is enough: 1024 x 480 is small because of its height, while 800 x 600 keeps the
  // full layout and is only maximised on activation.
  const bool small = width <= kSmallDisplayWidth || height <= kSmallDisplayHeight;
  const int percent = small ? kSmallLayoutPercent : 100;
  // Without this, every display change would toggle and resize a window whose layout already fits.
  if (percent == layout_.Percent()) return;
  const HWND maximize = systemButtons_[1];
  // The maximise button toggles, so it is clicked only when the window fills the work area.
  // SendMessage returns after the window is back to normal, and the new layout then starts from
  // the normal size.
  if (ui::IsMaximizedToWorkArea(window_)) SendMessageW(maximize, BM_CLICK, 0, 0);
  // Applied before the resize, because both the new size and the minimum given for
  // WM_GETMINMAXINFO are taken from layout_.
  layout_.Apply(window_, percent);
  SetWindowPos(window_, nullptr, 0, 0, layout_.Scaled(kWidth), layout_.Scaled(kHeight),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The window was brought to its normal state above, so this click maximises it. On a larger
  // display it stays at its normal size, even if it filled the work area before.
  if (small) SendMessageW(maximize, BM_CLICK, 0, 0);
  ShowPage(page_);  // the page marker follows its menu entry
  InvalidateRect(window_, nullptr, TRUE);
}

void TaDialWard::OnSize(int width) {
  PlaceSystemButtons(width);
  // A window that fills the work area has square corners; a normal one is rounded again.
  if (ui::IsMaximizedToWorkArea(window_)) {
    SetWindowRgn(window_, nullptr, TRUE);
  } else {
    // A window region does not grow with the window: one made for the old size would cut off the
    // new area, so it is rebuilt at each size change.
    ui::SetRoundedRegion(window_);
  }
  InvalidateRect(window_, nullptr, TRUE);
}

void TaDialWard::LoadTexts() {
  LoadConsoleTexts(language_, window_);
  const std::wstring caption = WindowText(window_);
  if (!caption.empty()) SetWindowTextW(window_, caption.c_str());
  if (scan_) scan_->Localise();
  if (quarantine_) quarantine_->Localise();
  if (configuration_) configuration_->Localise();
  if (status_) status_->Refresh();
  // Has to follow the loading of the texts, since the title comes from the current language and,
  // for the scan page, from its menu label.
  ShowPage(page_);
  InvalidateRect(window_, nullptr, TRUE);
}

// In the order of Page; null for a page not built yet.
std::array<HWND, 4> TaDialWard::PagePanels() const {
  return {status_ ? status_->Panel() : nullptr, scan_ ? scan_->Panel() : nullptr,
          quarantine_ ? quarantine_->Panel() : nullptr, configuration_ ? configuration_->Panel() : nullptr};
}

// Works at any stage of start-up: panels not built yet are skipped, while the title and the marker
// are still set. It also hides the update page, which is how the back link and the menu leave it.
void TaDialWard::ShowPage(Page page) {
  page_ = page;
  const std::array<HWND, 4> panels = PagePanels();
  for (int i = 0; i < 4; ++i) {
    if (panels[i]) ShowWindow(panels[i], i == static_cast<int>(page) ? SW_SHOW : SW_HIDE);
  }
  if (update_) ShowWindow(update_->Panel(), SW_HIDE);
  static constexpr const wchar_t* kTitles[] = {L"msgSecurityStatus", nullptr, L"msgQuarantine", L"msgConfiguration"};
  const int index = static_cast<int>(page);
  // The scan page has no title text of its own and shows the caption of its menu label.
  const std::wstring title = kTitles[index] ? language_.GetString(kTitles[index]) : WindowText(menuLabels_[index]);
  SetWindowTextW(title_, title.c_str());
  RECT entry{};
  GetWindowRect(menuLabels_[index], &entry);
  // A RECT is converted as two points, from screen to client coordinates. Reading the label's real
  // position keeps the marker right in the small layout too.
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&entry), 2);
  // In the full layout the marker is 28 high and the label 34, so an offset of 3 centres it.
  SetWindowPos(marker_, nullptr, 4, entry.top + 3, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  if (page == Page::Scan && scan_) scan_->Shown();
  // WM_DRAWITEM picks the colour by comparing each entry with page_, so the old and the new entry
  // both need redrawing.
  for (HWND label : menuLabels_) InvalidateRect(label, nullptr, TRUE);
}

// Only the four page entries are switched; help stays available. The flag is kept as well because
// disabling a control does not stop messages sent directly to the window, and the request handlers
// test it.
void TaDialWard::EnableMenu(bool enabled) {
  menuEnabled_ = enabled;
  for (int i = 0; i < 4; ++i) EnableWindow(menuLabels_[i], enabled);
}

void TaDialWard::BringToFront() {
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  SetForegroundWindow(window_);
  BringWindowToTop(window_);
}

void TaDialWard::OpenHelp() { OpenProgramHelp(programFolder_, language_.Code()); }

// Posted where the other program runs (its single-instance mutex exists), so that its texts follow.
void TaDialWard::NotifyLanguageChanged() {
  static constexpr const wchar_t* kPrograms[][2] = {{guard::kGuardMutex, guard::kGuardWindowClass},
                                                    {guard::kWizardMutex, guard::kWizardWindowClass}};
  for (const auto& program : kPrograms) {
    // Opening the mutex only tests that it exists; the temporary handle is closed again at once,
    // so the console does not keep the other program's mutex alive.
    if (!ScopedHandle(OpenMutexW(SYNCHRONIZE, FALSE, program[0]))) continue;
    if (const HWND other = FindWindowW(program[1], nullptr)) PostMessageW(other, guard::kMsgLanguageChanged, 0, 0);
  }
}

// A report the crash handler left after an earlier crash is offered once, before anything else.
void TaDialWard::OfferCrashReport() {
  const BugReportOutcome outcome =
      OfferBugReport(window_, programFolder_, nullptr, language_.GetString(L"msgSendBugReport"));
  // Only a report that could not be sent brings up a message; the other outcomes pass silently.
  if (outcome == BugReportOutcome::NotSent) {
    ui::ShowMessageBox(window_, 0, language_.GetString(L"msgBugReportNotSent"));
  }
}

void TaDialWard::AskForFirstUpdate() {
  if (!arguments_.empty() || !store::ReadSetting(L"LastUpdated").empty()) return;
  if (ui::ShowMessageBox(window_, ui::kMessageBoxYesNo, language_.GetString(L"msgWantToUpdate")) == 1) {
    PostMessageW(window_, guard::kMsgConsoleUpdateNow, 0, 0);
  }
}

void TaDialWard::OnShown() {
  if (shownOnce_) return;
  shownOnce_ = true;
  BringToFront();
  OfferCrashReport();
  AskForFirstUpdate();
  // Only the first request on the command line is acted on.
  for (const std::wstring& raw : arguments_) {
    // Unknown arguments are passed over and case is ignored: with "/x /u /s" the update is posted
    // and the scan request is never looked at.
    const std::wstring argument = TrimmedArgument(raw);
    if (_wcsicmp(argument.c_str(), L"/S") == 0 || _wcsicmp(argument.c_str(), L"/SCAN") == 0) {
      PostMessageW(window_, guard::kMsgConsoleScanNow, 0, 0);
      break;
    }
    if (_wcsicmp(argument.c_str(), L"/U") == 0 || _wcsicmp(argument.c_str(), L"/UPDATE") == 0) {
      PostMessageW(window_, guard::kMsgConsoleUpdateNow, 0, 0);
      break;
    }
  }
}

// The window shows as soon as its frame, header and menu are there; the Security Status page is
// built and drawn right after, and the other pages once the engine is ready.
int TaDialWard::Run(const std::function<void()>& whenShown) {
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
  CreateStatusPage();
  UpdateWindow(window_);
  if (whenShown) whenShown();
  CompletePages();
  OnShown();
  return ui::RunMainLoop(window_);
}

void TaDialWard::Paint() {
  PAINTSTRUCT paint{};
  const HDC dc = BeginPaint(window_, &paint);
  RECT area{};
  GetClientRect(window_, &area);
  // WM_ERASEBKGND erases nothing, so the whole client area has to be filled here before the parts
  // are drawn over it.
  FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
  ui::DrawTitleStrip(dc, RECT{0, 0, area.right, kCaptionHeight}, WindowText(window_).c_str(), 10, 80);
  // The caption bar keeps its height in the small layout: it is where the window is dragged.
  const int headerBottom = layout_.Scaled(kCaptionHeight + kHeaderHeight);
  const RECT header{0, kCaptionHeight, area.right, headerBottom};
  ui::DrawStretchedHeader(dc, skin_->Header(), header);
  RECT menu{0, headerBottom, layout_.Scaled(kMenuWidth), area.bottom};
  const HBRUSH menuBrush = CreateSolidBrush(kMenuPanelColour);
  FillRect(dc, &menu, menuBrush);
  DeleteObject(menuBrush);
  EndPaint(window_, &paint);
}

void TaDialWard::OnCommand(int id) {
  if (id >= kIdMenu && id < kIdMenu + 4) {
    // A disabled entry still answers a click sent to it by another program; the page is kept.
    if (!menuEnabled_) return;
    ShowPage(static_cast<Page>(id - kIdMenu));
    // The page is filled each time it is opened from the menu. ShowPage does not do this, so a
    // language change or the back link leaves its contents as they are.
    if (id - kIdMenu == static_cast<int>(Page::Configuration)) configuration_->Fill();
    if (id - kIdMenu == static_cast<int>(Page::Quarantine)) quarantine_->Opened();
  } else if (id == kIdMenu + 4) {
    OpenHelp();
  }
}

LRESULT CALLBACK TaDialWard::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ui::GuardedProcedure(window, message, wParam, lParam, [&]() -> LRESULT {
    auto* form = ui::WindowObject<TaDialWard>(window, message, lParam);
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    // Set here because Handle works with window_, and messages arrive before CreateWindowExW has
    // returned the handle.
    if (message == WM_NCCREATE) form->window_ = window;
    return form->Handle(message, wParam, lParam);
  });
}

LRESULT TaDialWard::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (scan_ && scan_->OnScanMessage(message, wParam, lParam, result)) return result;
  if (HandleMainFrameMessage(window_, message, wParam, lParam, SIZE{layout_.Scaled(kWidth), layout_.Scaled(kHeight)},
                             result)) {
    return result;
  }
  switch (message) {
    case WM_NCLBUTTONDBLCLK:
      // A double click on the caption bar maximises or restores, as the maximise button does.
      if (wParam == HTCAPTION) SendMessageW(systemButtons_[1], BM_CLICK, 0, 0);
      return 0;
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED && systemButtons_[0]) OnSize(LOWORD(lParam));
      return 0;
    case WM_ACTIVATE:
      // On a small screen the window fills the work area, as the maximise button makes it.
      if (FillsSmallScreenOnActivation(window_, wParam, SIZE{kWidth, kHeight})) {
        PostMessageW(window_, kMsgFillSmallScreen, 0, 0);
      }
      break;
    case kMsgFillSmallScreen:
      if (!ui::IsMaximizedToWorkArea(window_)) SendMessageW(systemButtons_[1], BM_CLICK, 0, 0);
      return 0;
    case WM_DISPLAYCHANGE:
      if (scan_) FitToDisplay(LOWORD(lParam), HIWORD(lParam));  // once the pages are built
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      if (status_ && status_->OnCommand(id, code)) return 0;
      if (scan_ && scan_->OnCommand(id, code)) return 0;
      if (quarantine_ && quarantine_->OnCommand(id, code)) return 0;
      if (update_ && update_->OnCommand(id, code)) return 0;
      if (code == BN_CLICKED) OnCommand(id);
      return 0;
    }
    case WM_NOTIFY: {
      LRESULT result = 0;
      if (quarantine_ && quarantine_->OnNotify(*reinterpret_cast<const NMHDR*>(lParam), result)) return result;
      break;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      const int index = static_cast<int>(item->CtlID) - kIdMenu;
      if (index < 0 || index >= 5) break;
      const HBRUSH brush = CreateSolidBrush(kMenuPanelColour);
      FillRect(item->hDC, &item->rcItem, brush);
      DeleteObject(brush);
      SetBkMode(item->hDC, TRANSPARENT);
      const bool selected = index == static_cast<int>(page_);
      SetTextColor(item->hDC, (item->itemState & ODS_DISABLED) ? GetSysColor(COLOR_GRAYTEXT)
                              : selected                        ? kMenuSelectedColour
                                                                : kMenuColour);
      RECT text = item->rcItem;
      text.left += 8;
      const std::wstring caption = WindowText(item->hwndItem);
      DrawTextW(item->hDC, caption.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      if (item->itemState & ODS_FOCUS) DrawFocusRect(item->hDC, &item->rcItem);
      return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
      if (status_) {
        if (const LRESULT brush = status_->ColourFor(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam))) {
          return brush;
        }
      }
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
      SetTextColor(reinterpret_cast<HDC>(wParam), RGB(30, 40, 70));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_KEYDOWN:
      if (wParam == VK_F1) OpenHelp();
      return 0;
    case guard::kMsgCloseGuard:
      PostMessageW(window_, WM_CLOSE, 0, 0);
      return 0;
    case guard::kMsgConsoleShow:
      if (IsWindowVisible(window_)) BringToFront();
      return 0;
    case guard::kMsgConsoleScanNow:
      BringToFront();
      if (menuEnabled_ && IsWindowVisible(window_)) {
        ShowPage(Page::Scan);
        scan_->StartScan();
      }
      return 0;
    case guard::kMsgConsoleUpdateNow:
      BringToFront();
      if (menuEnabled_ && IsWindowVisible(window_)) {
        scan_->AbortScan();
        ShowPage(Page::Status);
        StartUpdate();
      }
      return 0;
    case kMsgUpdateCall:
      return update_ ? update_->OnUpdateCall(static_cast<int>(wParam), *reinterpret_cast<const std::wstring*>(lParam))
                     : 0;
    case kMsgPendingNotice:
      if (update_) update_->ShowPendingNotice();
      return 0;
    case WM_CLOSE:
      StorePlacement(window_);
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      window_ = nullptr;
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace dw::console
