// The Configuration page; see ConfigurationPage.h.
#include "ConfigurationPage.h"

#include <commctrl.h>

#include "CommonControls.h"
#include "ComponentName.h"
#include "KitFonts.h"
#include "WindowClass.h"
#include "WindowShape.h"

namespace dw::console {

namespace {

// Builds a page of two stacked sheets on a tab control and switches between them by showing one
// and hiding the other. Commands and notifications from a sheet are relayed to the page's panel,
// where Handle passes them to the page objects. The constructor creates the tabs, then the sheets,
// then their contents, and until the last of these exists the window procedure leaves messages to
// default handling. Captions live in the sheets' window texts and are copied to the tabs.
constexpr wchar_t kPageClass[] = L"DwConfigurationPage";
constexpr int kIdTabs = 650;
constexpr int kPreferencesSheet = 0;
constexpr int kRulesSheet = 1;
constexpr COLORREF kLabelColour = RGB(30, 40, 70);
constexpr const wchar_t* kSheetCaptions[] = {L"Preferences", L"Allowed dialers"};
constexpr const wchar_t* kSheetNames[] = {L"tabPreferences", L"tabAllowedDialers"};

void SetTabCaption(HWND tabs, int index, std::wstring caption, bool insert) {
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  // pszText is not const, hence the caption by value; the control copies the text while it handles
  // the message.
  item.pszText = caption.data();
  SendMessageW(tabs, insert ? TCM_INSERTITEMW : TCM_SETITEMW, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(&item));
}

// The tab control erases its whole face with the system's button colour, which showed as a grey
// strip beside the tabs on the white page: the face is erased in the page's colour instead (the
// tabs themselves are drawn over it).
LRESULT CALLBACK TabsFaceProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  if (message == WM_ERASEBKGND) return ui::EraseInWindowColour(window, wParam);
  return ui::DefSubclass(window, message, wParam, lParam);
}

}  // namespace

TConfigurationPage::TConfigurationPage(HWND parent, ControlPlace place, std::wstring programFolder,
                                       ui::TLanguage& language) {
  ui::LoadCommonControls();
  ui::EnsureWindowClass(kPageClass, &TConfigurationPage::WindowProc, nullptr, 0);
  panel_ = CreateWindowExW(WS_EX_CONTROLPARENT, kPageClass, L"", WS_CHILD | WS_CLIPCHILDREN, place.x, place.y,
                           place.width, place.height, parent, nullptr, GetModuleHandleW(nullptr), this);
  if (!panel_) return;
  ui::SetComponentName(panel_, L"pnlConfiguration");
  // Drawn under the sheets, which cover its display area.
  tabs_ = AddControl(panel_, WC_TABCONTROLW, L"", WS_CLIPSIBLINGS | WS_TABSTOP, {0, 0, place.width, place.height},
                     kIdTabs, ui::GetKitFont(ui::KitFont::Normal), L"pcConfiguration");
  ui::SetSubclass(tabs_, &TabsFaceProcedure, 0, 0);
  for (int i = 0; i < kSheetCount; ++i) SetTabCaption(tabs_, i, kSheetCaptions[i], true);
  RECT display{0, 0, place.width, place.height};
  SendMessageW(tabs_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
  const ControlPlace sheet{display.left, display.top, display.right - display.left, display.bottom - display.top};
  for (int i = 0; i < kSheetCount; ++i) {
    sheets_[i] = CreatePanel(panel_, sheet, kSheetNames[i]);
    SetWindowTextW(sheets_[i], kSheetCaptions[i]);
    SetWindowPos(sheets_[i], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  const ControlPlace content{0, 0, sheet.width, sheet.height};
  preferences_ = std::make_unique<TPreferencesPage>(sheets_[kPreferencesSheet], content, programFolder, language);
  ShowWindow(preferences_->Panel(), SW_SHOW);
  rules_ = std::make_unique<TRulesPage>(sheets_[kRulesSheet], content, programFolder, language);
  ShowSheet(kPreferencesSheet);
}

void TConfigurationPage::Fill() {
  preferences_->Fill();
  rules_->Fill();
}

void TConfigurationPage::Localise() {
  // Copies the texts the sheets hold now, so the language file must have been applied to them
  // first.
  for (int i = 0; i < kSheetCount; ++i) SetTabCaption(tabs_, i, WindowText(sheets_[i]), false);
  rules_->Localise();
}

void TConfigurationPage::ShowPreferences() {
  SendMessageW(tabs_, TCM_SETCURSEL, kPreferencesSheet, 0);
  // TCM_SETCURSEL sends no TCN_SELCHANGE, so the sheet has to be switched here.
  ShowSheet(kPreferencesSheet);
}

void TConfigurationPage::ShowSheet(int index) {
  for (int i = 0; i < kSheetCount; ++i) ShowWindow(sheets_[i], i == index ? SW_SHOW : SW_HIDE);
}

LRESULT CALLBACK TConfigurationPage::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ui::GuardedProcedure(window, message, wParam, lParam, [&]() -> LRESULT {
    auto* page = ui::WindowObject<TConfigurationPage>(window, message, lParam);
    // panel_ is set only after CreateWindowExW returns, and rules_ is built last, so Handle can
    // use the members without null checks.
    if (page == nullptr || page->panel_ != window || !page->rules_) return DefWindowProcW(window, message, wParam, lParam);
    return page->Handle(message, wParam, lParam);
  });
}

LRESULT TConfigurationPage::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      if (!preferences_->OnCommand(id, code)) rules_->OnCommand(id, code);
      return 0;
    }
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      if (header.hwndFrom == tabs_) {
        if (header.code == TCN_SELCHANGE) ShowSheet(static_cast<int>(SendMessageW(tabs_, TCM_GETCURSEL, 0, 0)));
        return 0;
      }
      LRESULT result = 0;
      if (rules_->OnNotify(header, result)) return result;
      break;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      const HDC dc = reinterpret_cast<HDC>(wParam);
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      SetTextColor(dc, kLabelColour);
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_ERASEBKGND:
      return ui::EraseInWindowColour(panel_, wParam);
  }
  return DefWindowProcW(panel_, message, wParam, lParam);
}

}  // namespace dw::console
