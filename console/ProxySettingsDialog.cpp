// The proxy dialog; see ProxySettingsDialog.h.
#include "ProxySettingsDialog.h"

#include <windowsx.h>

#include "ChildControl.h"
#include "ConnectionSetting.h"
#include "KitFonts.h"
#include "MessageBox.h"
#include "ProductStore.h"

namespace dw::console {

namespace {

// Edits the proxy's address and account, which are kept together in the setting Connection.
// ShowModal creates the window on first use, fills the controls from the parsed setting, runs the
// form and empties the password box afterwards. OK leads to Store, which reads the controls back
// and has them checked and formatted. A refused entry brings a message and leaves the form open
// for correction.
enum : int { kIdUseProxy = 110, kIdAuthentication, kIdHost, kIdPort, kIdUser, kIdPassword };
constexpr SIZE kClientSize{500, 268};
constexpr wchar_t kConnectionSetting[] = L"Connection";
constexpr int kMaxEntryChars = 1024;

bool Ticked(HWND box) { return Button_GetCheck(box) == BST_CHECKED; }

}  // namespace

TaProxySettings::TaProxySettings(ui::TLanguage& language)
    : TModalForm({kProxySettingsClass, kClientSize, RGB(255, 255, 255), RGB(255, 255, 255)}), language_(language) {}

bool TaProxySettings::Create(HWND owner) {
  if (!CreateForm(owner, L"Connection Settings")) return false;
  const HFONT normal = ui::GetKitFont(ui::KitFont::Normal);
  const DWORD box = BS_AUTOCHECKBOX | WS_TABSTOP;
  const DWORD edit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  AddControl(window_, L"STATIC", L"Please enter your connection settings here", SS_LEFT | SS_NOPREFIX,
             {20, 40, 460, 18}, -1, ui::GetKitFont(ui::KitFont::Bold), L"labProxyDescription");
  // Tab follows the order in which the controls are created, so a new field has to be created at
  // its place in the sequence, not at the end.
  useProxy_ = AddControl(window_, L"BUTTON", L"Use proxy server", box, {20, 68, 300, 20}, kIdUseProxy, normal,
                         L"chkUseProxy");
  AddControl(window_, L"STATIC", L"Proxy server:", SS_LEFT, {40, 99, 96, 16}, -1, normal, L"labProxyServerName");
  host_ = AddControl(window_, L"EDIT", L"", edit, {140, 96, 200, 22}, kIdHost, normal, L"txtProxyServerName");
  AddControl(window_, L"STATIC", L"Port:", SS_LEFT, {356, 99, 40, 16}, -1, normal, L"labProxyServerPort");
  port_ = AddControl(window_, L"EDIT", L"", edit, {400, 96, 80, 22}, kIdPort, normal, L"txtProxyServerPort");
  authentication_ = AddControl(window_, L"BUTTON", L"Authentication required", box, {20, 130, 300, 20},
                               kIdAuthentication, normal, L"chkAuthentication");
  AddControl(window_, L"STATIC", L"User name:", SS_LEFT, {40, 161, 96, 16}, -1, normal, L"labProxyUserName");
  user_ = AddControl(window_, L"EDIT", L"", edit, {140, 158, 200, 22}, kIdUser, normal, L"txtProxyUserName");
  AddControl(window_, L"STATIC", L"Password:", SS_LEFT, {40, 191, 96, 16}, -1, normal, L"labProxyUserPassword");
  password_ = AddControl(window_, L"EDIT", L"", edit | ES_PASSWORD, {140, 188, 200, 22}, kIdPassword, normal,
                         L"txtProxyUserPassword");
  // ES_PASSWORD alone leaves the mask character to the system, which may use a round dot; this
  // makes it an asterisk.
  SendMessageW(password_, EM_SETPASSWORDCHAR, L'*', 0);
  // The limit holds for typing and pasting only. A longer stored entry set by Fill still appears
  // in full.
  for (HWND field : {host_, port_, user_, password_}) SendMessageW(field, EM_LIMITTEXT, kMaxEntryChars, 0);
  // This gives 268 - 32 + 4 = 240: the buttons, 24 high, sit in the footer strip with 4 pixels
  // above and below.
  const int buttons = kClientSize.cy - kFooterHeight + 4;
  AddControl(window_, L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, {kClientSize.cx - 196, buttons, 90, 24}, IDOK,
             normal, L"btnOK");
  AddControl(window_, L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, {kClientSize.cx - 100, buttons, 90, 24},
             IDCANCEL, normal, L"btnCancel");
  language_.LoadForm(kProxySettingsSection, window_);
  return true;
}

void TaProxySettings::ShowModal(HWND owner) {
  // The window is kept between calls on the same object. Fill therefore runs before each showing
  // and replaces entries left over from a cancelled one.
  if (!window_ && !Create(owner)) return;
  Fill();
  // The answer is not needed, because Store has already written the setting by the time the form
  // closes with OK.
  RunModal(owner, useProxy_);
  // The password stays in memory no longer than the dialog is open.
  SetWindowTextW(password_, L"");
}

void TaProxySettings::Fill() {
  const ConnectionEntries entries = ParseConnectionSetting(store::ReadSetting(kConnectionSetting));
  Button_SetCheck(useProxy_, entries.useProxy ? BST_CHECKED : BST_UNCHECKED);
  Button_SetCheck(authentication_, entries.authenticate ? BST_CHECKED : BST_UNCHECKED);
  SetWindowTextW(host_, entries.host.c_str());
  SetWindowTextW(port_, entries.port.c_str());
  SetWindowTextW(user_, entries.user.c_str());
  SetWindowTextW(password_, entries.password.c_str());
  ApplyEnabling();
}

// The proxy's entries follow its box; the account's need both boxes.
void TaProxySettings::ApplyEnabling() {
  const bool proxy = Ticked(useProxy_);
  // The authentication box keeps its tick while the proxy is off: with proxy off and
  // authentication on, the account fields are disabled, and ticking the proxy again enables them
  // at once.
  const bool account = proxy && Ticked(authentication_);
  EnableWindow(host_, proxy);
  EnableWindow(port_, proxy);
  EnableWindow(authentication_, proxy);
  EnableWindow(user_, account);
  EnableWindow(password_, account);
}

void TaProxySettings::Store() {
  ConnectionEntries entries;
  entries.useProxy = Ticked(useProxy_);
  entries.authenticate = Ticked(authentication_);
  entries.host = WindowText(host_);
  entries.port = WindowText(port_);
  entries.user = WindowText(user_);
  entries.password = WindowText(password_);
  switch (CheckConnectionEntries(entries)) {
    case ConnectionCheck::MissingEntry:
      ui::ShowMessageBox(window_, 0, language_.GetString(L"msgConnectionSettings-0"));
      return;
    case ConnectionCheck::BarInEntry:
      ui::ShowMessageBox(window_, 0, language_.GetString(L"msgConnectionSettings-1"));
      return;
    case ConnectionCheck::Complete:
      break;
  }
  const std::wstring value = FormatConnectionSetting(entries);
  entries.password.assign(entries.password.size(), L'\0');
  if (value.empty()) {
    ui::ShowMessageBox(window_, 0, language_.GetString(L"msgConnectionSettings-2"));
    return;
  }
  // A change the store did not take keeps the dialog open with the user's entries, so that the
  // user can try again or cancel knowingly.
  if (!store::WriteSetting(kConnectionSetting, value)) {
    ui::ShowMessageBox(window_, 0, language_.GetString(L"msgSettingNotSaved"));
    return;
  }
  Close(true);
}

bool TaProxySettings::OnCommand(int id, int code) {
  switch (id) {
    case kIdUseProxy:
    case kIdAuthentication:
      // Other notifications of the two boxes count as handled but change nothing.
      if (code == BN_CLICKED) ApplyEnabling();
      return true;
    case IDOK:
      // Store closes the form itself when it succeeds, so the command counts as handled even when
      // an entry was refused.
      Store();
      return true;
    case IDCANCEL:
      Close(false);
      return true;
  }
  return false;
}

}  // namespace dw::console
