// The Security Status page; see StatusPage.h.
#include "StatusPage.h"

#include <windowsx.h>

#include "ComponentName.h"
#include "ConsoleValues.h"
#include "GuardMessages.h"
#include "Handle.h"
#include "KitFonts.h"
#include "ScanReport.h"
#include "Link.h"
#include "MessageBox.h"
#include "ProductRegistry.h"
#include "ProductStore.h"
#include "VendorLinks.h"

namespace dw::console {

namespace {

// Builds a panel of labels, links and buttons, fills it from stored settings, the guard's mutex
// and the program's version resource, and acts on clicks. Refresh() reads all of that again except
// the language list, which FillLanguages() loads separately. The Show methods set guardRunning_
// and updateStale_, which ColourFor() uses to colour two labels, so a change of either must be
// followed by a repaint. OnCommand() turns control ids back into indexes into kWebTopics and
// newsAddresses_, and passes scans, updates and preferences on to the callbacks in actions_.
enum : int {
  kIdPreventionLink = 300,
  kIdConfigure,
  kIdScanNow,
  kIdResetCounter,
  kIdUpdateNow,
  kIdUpdaterSettings,
  kIdLanguages,
  kIdNews = 320,     // to 324
  kIdWeb = 330,      // to 334
};

constexpr COLORREF kEnabledColour = 6579300;
constexpr COLORREF kDisabledColour = 3750370;
constexpr COLORREF kNormalColour = 12676627;
constexpr COLORREF kStaleColour = RGB(220, 0, 0);

struct WebTopic {
  const wchar_t* caption;
  const wchar_t* component;
  const wchar_t* topic;
};
// A row's place gives its control id and its position on the page: row 2, the forum, gets id 332
// and y = 284 + 2 * 20 = 324. OnCommand() indexes with id - kIdWeb under a fixed count of 5, so
// that count must change along with the number of rows.
constexpr WebTopic kWebTopics[] = {{L"Vantrel homepage", L"lnkHomepage", L"home"},
                                   {L"Support center", L"lnkSupport", L"cc"},
                                   {L"Discussion forum", L"lnkForum", L"forum"},
                                   {L"Security articles", L"lnkArticles", L"kb"},
                                   {L"Submit a suspect file", L"lnkSubmit", L"submit"}};

HWND Label(HWND panel, const wchar_t* text, ControlPlace place, ui::KitFont font, const wchar_t* name) {
  return AddControl(panel, L"STATIC", text, SS_LEFT | SS_NOPREFIX, place, -1, ui::GetKitFont(font), name);
}

HWND Link(HWND panel, const wchar_t* text, ControlPlace place, int id, const wchar_t* name) {
  const HWND link = ui::CreateLink(panel, text, id, place.x, place.y, place.width, place.height);
  if (link) ui::SetComponentName(link, name);
  return link;
}

}  // namespace

// Opens the mutex without creating it, so that asking cannot itself make the guard appear to run;
// the handle is closed on return. A failure to open it for any reason counts as not running.
bool GuardRunning() {
  const ScopedHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, guard::kGuardMutex));
  return mutex.Get() != nullptr;
}

// Reads the FileVersion string from the running program's own version resource, in the first
// language listed there; a missing resource or value gives an empty string.
std::wstring ProgramFileVersion() {
  wchar_t path[MAX_PATH + 1] = {};
  if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) return {};
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (size == 0) return {};
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(path, 0, size, data.data())) return {};
  struct Translation {
    WORD language;
    WORD codePage;
  }* translations = nullptr;
  UINT length = 0;
  // For this block the length is in bytes, so the test makes sure that one whole pair of language
  // and code page is there before translations[0] is read.
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation)) {
    return {};
  }
  wchar_t query[64] = {};
  // Language 0x0409 with code page 0x04b0 gives "\StringFileInfo\040904b0\FileVersion"; the zero
  // padding to four digits is part of the block's name.
  wsprintfW(query, L"\\StringFileInfo\\%04x%04x\\FileVersion", translations[0].language, translations[0].codePage);
  wchar_t* version = nullptr;
  if (!VerQueryValueW(data.data(), query, reinterpret_cast<void**>(&version), &length) || length == 0) return {};
  // version points into data, so the text is copied out before data goes. The length of a string
  // value can count its terminator, which wcsnlen() leaves out.
  return std::wstring(version, wcsnlen(version, length));
}

TStatusPage::TStatusPage(HWND parent, ControlPlace place, ui::TLanguage& language, std::wstring programFolder,
                         StatusActions actions)
    : language_(language), programFolder_(std::move(programFolder)), actions_(std::move(actions)) {
  panel_ = CreatePanel(parent, place, L"pnlSecurityStatus");
  if (!panel_) return;
  const HFONT normal = ui::GetKitFont(ui::KitFont::Normal);
  languages_ = AddControl(panel_, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
                          {place.width - 230, 4, 220, 200}, kIdLanguages, normal, L"cmbLanguage");

  Label(panel_, L"Background Guard ", {20, 40, 200, 18}, ui::KitFont::Bold, L"labBackgroundGuard");
  preventionIcon_ = AddControl(panel_, L"STATIC", L"", SS_ICON | SS_REALSIZECONTROL, {20, 62, 16, 16}, -1, nullptr,
                               L"imgOnExecution");
  prevention_ = Label(panel_, L"", {42, 62, 260, 18}, ui::KitFont::Normal, L"labOnExecution");
  preventionLink_ = Link(panel_, L"disable", {310, 62, 80, 18}, kIdPreventionLink, L"lnkOnExecution");
  Link(panel_, L"configure", {400, 62, 90, 18}, kIdConfigure, L"lnkOnExecutionConfig");

  Label(panel_, L"DialWard scanner ", {20, 100, 200, 18}, ui::KitFont::Bold, L"labDialWardScanner");
  Label(panel_, L"Last DialWard scan:", {20, 122, 160, 18}, ui::KitFont::Normal, L"labLastDialWardScan");
  lastScanDate_ = Label(panel_, L"...", {185, 122, 140, 18}, ui::KitFont::Normal, L"labLastScanDate");
  Label(panel_, L"Detected objects total: ", {20, 142, 160, 18}, ui::KitFont::Normal, L"labDetectedObjects");
  detectedCount_ = Label(panel_, L"0", {185, 142, 80, 18}, ui::KitFont::Normal, L"labDetectedCount");
  AddControl(panel_, L"BUTTON", L"Scan Now", BS_PUSHBUTTON | WS_TABSTOP, {400, 118, 110, 25}, kIdScanNow, normal,
             L"btnScanNow");
  Link(panel_, L"Reset counter", {270, 142, 110, 18}, kIdResetCounter, L"lnkResetCounter");

  Label(panel_, L"Vantrel DialWard", {20, 180, 200, 18}, ui::KitFont::Bold, L"labDialWard");
  Label(panel_, L"Last Update:", {20, 202, 160, 18}, ui::KitFont::Normal, L"labLastUpdate");
  lastUpdateDate_ = Label(panel_, L"...", {185, 202, 140, 18}, ui::KitFont::Normal, L"labLastUpdateDate");
  Label(panel_, L"Version:", {20, 222, 160, 18}, ui::KitFont::Normal, L"labVersion");
  versionNumber_ = Label(panel_, L"", {185, 222, 140, 18}, ui::KitFont::Normal, L"labVersionNumber");
  AddControl(panel_, L"BUTTON", L"Update Now", BS_PUSHBUTTON | WS_TABSTOP, {400, 198, 110, 25}, kIdUpdateNow, normal,
             L"btnUpdateNow");
  Link(panel_, L"Updater settings", {270, 222, 120, 18}, kIdUpdaterSettings, L"lnkUpdaterSettings");

  Label(panel_, L"Vantrel online:", {20, 262, 200, 18}, ui::KitFont::Bold, L"labOnline");
  int y = 284;
  int index = 0;
  for (const WebTopic& web : kWebTopics) {
    Link(panel_, web.caption, {30, y, 220, 18}, kIdWeb + index++, web.component);
    y += 20;
  }
  Label(panel_, L"Vantrel news:", {300, 262, 200, 18}, ui::KitFont::Bold, L"labNews");
  for (int i = 0; i < 5; ++i) {
    const std::wstring name = L"lnkNews" + std::to_wstring(i + 1);
    // The links start without text; ShowNews() sets their captions. The width leaves a margin of
    // 10 on the right: 310 + (place.width - 320) = place.width - 10.
    news_[i] = Link(panel_, L"", {310, 284 + 20 * i, place.width - 320, 18}, kIdNews + i, name.c_str());
  }
}

void TStatusPage::Refresh() {
  ShowPrevention();
  ShowLastScan(false);
  ShowLastUpdate();
  ShowNews();
  const std::wstring version = ProgramFileVersion();
  SetWindowTextW(versionNumber_, version.c_str());
}

void TStatusPage::ShowPrevention() {
  // The next click on the link and ColourFor() go by this stored value, not by a new look at the
  // mutex.
  guardRunning_ = GuardRunning();
  const std::wstring text = language_.GetString(guardRunning_ ? L"msgDialWardEnabled" : L"msgDialWardDisabled");
  const std::wstring link = language_.GetString(guardRunning_ ? L"msgDisable" : L"msgEnable");
  SetWindowTextW(prevention_, text.c_str());
  SetWindowTextW(preventionLink_, link.c_str());
  SendMessageW(prevention_, WM_SETFONT,
               reinterpret_cast<WPARAM>(ui::GetKitFont(guardRunning_ ? ui::KitFont::Normal : ui::KitFont::Bold)), TRUE);
  // A system icon is loaded with LR_SHARED and must not be destroyed, so nothing has to be freed
  // when the icon is replaced.
  const HANDLE icon = LoadImageW(nullptr, guardRunning_ ? IDI_INFORMATION : IDI_WARNING, IMAGE_ICON, 16, 16, LR_SHARED);
  SendMessageW(preventionIcon_, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  InvalidateRect(prevention_, nullptr, TRUE);
}

// Acts on the state last shown, the one that the link's text offered to change. Closing is a
// message posted to the guard's window and starting goes through the shell; the guard's answer is
// not waited for.
void TStatusPage::TogglePrevention() {
  if (guardRunning_) {
    const HWND guardWindow = FindWindowW(guard::kGuardWindowClass, nullptr);
    if (guardWindow) PostMessageW(guardWindow, guard::kMsgCloseGuard, 0, 0);
  } else {
    const std::wstring guardPath = programFolder_ + L"vtdwsentry.exe";
    if (GetFileAttributesW(guardPath.c_str()) != INVALID_FILE_ATTRIBUTES) OpenWithShell(L"\"" + guardPath + L"\"");
  }
  // The display follows the request at once; the next refresh reads the guard's state again.
  guardRunning_ = !guardRunning_;
  const std::wstring text = language_.GetString(guardRunning_ ? L"msgDialWardEnabled" : L"msgDialWardDisabled");
  const std::wstring link = language_.GetString(guardRunning_ ? L"msgDisable" : L"msgEnable");
  SetWindowTextW(prevention_, text.c_str());
  SetWindowTextW(preventionLink_, link.c_str());
  InvalidateRect(prevention_, nullptr, TRUE);
}

void TStatusPage::ShowLastScan(bool afterScan) {
  const std::optional<LastScanValue> lastScan = ParseLastScan(store::ReadSetting(L"LastScan"));
  std::wstring date = afterScan ? L".." : L"...";
  std::wstring count = L"0";
  if (lastScan) {
    const std::wstring day = ShortDateText(lastScan->endTime);
    const std::wstring time = ShortTimeText(lastScan->endTime);
    if (!day.empty()) date = day + L" " + time;
    count = std::to_wstring(lastScan->total);
  }
  SetWindowTextW(lastScanDate_, date.c_str());
  SetWindowTextW(detectedCount_, count.c_str());
}

void TStatusPage::ShowLastUpdate() {
  const std::optional<int64_t> updated = ParseLastUpdated(store::ReadSetting(L"LastUpdated"));
  std::wstring text = L"...";
  updateStale_ = false;
  if (updated) {
    const std::wstring day = ShortDateText(*updated);
    if (!day.empty()) {
      text = day + L" " + ShortTimeText(*updated);
      updateStale_ = UpdateIsStale(*updated, LocalSecondsNow());
    }
  }
  SetWindowTextW(lastUpdateDate_, text.c_str());
  SendMessageW(lastUpdateDate_, WM_SETFONT,
               reinterpret_cast<WPARAM>(ui::GetKitFont(updateStale_ ? ui::KitFont::Bold : ui::KitFont::Normal)), TRUE);
  InvalidateRect(lastUpdateDate_, nullptr, TRUE);
}

void TStatusPage::ShowNews() {
  newsAddresses_.assign(5, L"");
  for (int i = 0; i < 5; ++i) {
    const NewsLink news = ParseNews(store::ReadSetting(L"News" + std::to_wstring(i + 1)));
    newsAddresses_[i] = news.address;
    SetWindowTextW(news_[i], news.caption.c_str());
    ShowWindow(news_[i], news.caption.empty() ? SW_HIDE : SW_SHOW);
  }
}

void TStatusPage::OpenWebLink(const wchar_t* topic) {
  OpenWithShell(WebLink(RedirectAddress(), language_.Code(), topic, SkinRefer(programFolder_)));
}

// Row 0 is the prompt, so entry i stands in row i + 1: the third language, entry 2, is row 3. If
// the current language is not in the list, the prompt stays selected.
void TStatusPage::FillLanguages() {
  languageEntries_ = ListLanguages(programFolder_);
  SendMessageW(languages_, CB_RESETCONTENT, 0, 0);
  SendMessageW(languages_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Choose your language ..."));
  int selected = 0;
  const std::wstring current = language_.Code();
  for (size_t i = 0; i < languageEntries_.size(); ++i) {
    SendMessageW(languages_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(languageEntries_[i].text.c_str()));
    if (_wcsicmp(languageEntries_[i].code.c_str(), current.c_str()) == 0) selected = static_cast<int>(i) + 1;
  }
  SendMessageW(languages_, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

void TStatusPage::ChooseLanguage() {
  const LRESULT selected = SendMessageW(languages_, CB_GETCURSEL, 0, 0);
  if (selected <= 0 || static_cast<size_t>(selected) > languageEntries_.size()) return;
  const std::wstring& code = languageEntries_[static_cast<size_t>(selected) - 1].code;
  if (!store::WriteLanguage(code)) {
    ui::ShowMessageBox(GetAncestor(panel_, GA_ROOT), 0, language_.GetString(L"msgSettingNotSaved"));
    FillLanguages();  // the list shows the language that stays in effect
    return;
  }
  if (actions_.languageChanged) actions_.languageChanged();
}

bool TStatusPage::OnCommand(int id, int code) {
  if (id == kIdLanguages) {
    if (code == CBN_SELCHANGE) ChooseLanguage();
    return true;
  }
  if (code != BN_CLICKED) return false;
  if (id >= kIdNews && id < kIdNews + 5) {
    const std::wstring& address = newsAddresses_[static_cast<size_t>(id - kIdNews)];
    if (!address.empty()) OpenWithShell(address);
    return true;
  }
  if (id >= kIdWeb && id < kIdWeb + 5) {
    OpenWebLink(kWebTopics[id - kIdWeb].topic);
    return true;
  }
  switch (id) {
    case kIdPreventionLink:
      TogglePrevention();
      return true;
    case kIdConfigure:
    case kIdUpdaterSettings:
      if (actions_.showPreferences) actions_.showPreferences();
      return true;
    case kIdScanNow:
      if (actions_.scanNow) actions_.scanNow();
      return true;
    case kIdUpdateNow:
      if (actions_.updateNow) actions_.updateNow();
      return true;
    case kIdResetCounter:
      store::WriteSetting(L"LastScan", ResetLastScanCounter(store::ReadSetting(L"LastScan")));
      ShowLastScan(false);
      return true;
  }
  return false;
}

// Sets the text colour of the two labels that show a state and returns the brush for their
// background. For other controls it returns 0 and leaves dc untouched. The brush is a system one
// and must not be deleted.
LRESULT TStatusPage::ColourFor(HWND control, HDC dc) const {
  COLORREF colour = kNormalColour;
  if (control == prevention_) {
    colour = guardRunning_ ? kEnabledColour : kDisabledColour;
  } else if (control == lastUpdateDate_) {
    colour = updateStale_ ? kStaleColour : kNormalColour;
  } else {
    return 0;
  }
  SetTextColor(dc, colour);
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
}

}  // namespace dw::console
