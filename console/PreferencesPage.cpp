// The Preferences; see PreferencesPage.h.
#include "PreferencesPage.h"

#include <windowsx.h>

#include "ConsoleValues.h"
#include "GuardAutostart.h"
#include "KitFonts.h"
#include "MessageBox.h"
#include "ProductStore.h"
#include "ProxySettingsDialog.h"

namespace dw::console {

namespace {

// Shows the guard's autostart and the update options as check boxes and stores each change at
// once, with no OK step. The constructor builds the panel and calls Fill, which reads the Run
// value and the setting Download into the boxes. OnCommand passes a click to the matching store
// method, except while filling_ says that the page itself is setting the boxes.
enum : int { kIdAutostart = 500, kIdLanguages, kIdHelp, kIdBetas, kIdSubmit, kIdConnection };

}  // namespace

// programFolder must end in a backslash, as the guard's file name is appended to it directly.
// Without a panel no controls are made and Panel() stays null.
TPreferencesPage::TPreferencesPage(HWND parent, ControlPlace place, std::wstring programFolder,
                                   ui::TLanguage& language)
    : language_(language), guardPath_(programFolder + L"vtdwsentry.exe") {
  panel_ = CreatePanel(parent, place, L"pnlPreferences");
  if (!panel_) return;
  const HFONT normal = ui::GetKitFont(ui::KitFont::Normal);
  const DWORD box = BS_AUTOCHECKBOX | WS_TABSTOP;
  AddControl(panel_, L"STATIC", L"Preferences", SS_LEFT, {20, 10, 300, 18}, -1, ui::GetKitFont(ui::KitFont::Bold),
             L"labPreferences");
  autostart_ = AddControl(panel_, L"BUTTON", L"  Start DialWard prevention with Windows", box, {20, 36, 400, 20},
                          kIdAutostart, normal, L"chkAutoStartDialWard");
  AddControl(panel_, L"STATIC", L"Updates", SS_LEFT, {20, 76, 300, 18}, -1, ui::GetKitFont(ui::KitFont::Bold),
             L"labUpdates");
  // The index ties each box to its option: Fill and StoreDownload use the same order of languages,
  // help, betas and submission, so all three places must change together.
  boxes_[0] = AddControl(panel_, L"BUTTON", L"  Install additional languages", box, {20, 100, 400, 20}, kIdLanguages,
                         normal, L"chkInstallAdditionalLanguages");
  boxes_[1] = AddControl(panel_, L"BUTTON", L"  Install program help", box, {20, 122, 400, 20}, kIdHelp, normal,
                         L"chkInstallHelp");
  boxes_[2] = AddControl(panel_, L"BUTTON", L"  Install beta updates", box, {20, 144, 400, 20}, kIdBetas, normal,
                         L"chkInstallBetaUpdates");
  boxes_[3] = AddControl(panel_, L"BUTTON", L" Join the Suite Network", box, {20, 166, 400, 20}, kIdSubmit, normal,
                         L"chkJoinAMNetwork");
  AddControl(panel_, L"BUTTON", L"Connection settings", BS_PUSHBUTTON | WS_TABSTOP, {20, 200, 160, 26}, kIdConnection,
             normal, L"btnConnectionSettings");
  Fill();
}

void TPreferencesPage::Fill() {
  filling_ = true;
  Button_SetCheck(autostart_, AutostartIsSet(guardPath_) ? BST_CHECKED : BST_UNCHECKED);
  std::wstring download = store::ReadSetting(L"Download");
  if (download.empty()) {
    download = kDefaultDownload;
    store::WriteSetting(L"Download", download);
  }
  const DownloadOptions options = ParseDownload(download);
  const bool states[4] = {options.languages, options.help, options.betas, options.submitFiles};
  for (int i = 0; i < 4; ++i) Button_SetCheck(boxes_[i], states[i] ? BST_CHECKED : BST_UNCHECKED);
  filling_ = false;
}

void TPreferencesPage::StoreAutostart() {
  const AutostartResult result = console::StoreAutostart(Button_GetCheck(autostart_) == BST_CHECKED, guardPath_);
  if (result == AutostartResult::On) return;
  if (result == AutostartResult::NotStored) {
    ui::ShowMessageBox(GetAncestor(panel_, GA_ROOT), 0, language_.GetString(L"msgSettingNotSaved"));
  }
  // The box shows what is stored now.
  filling_ = true;
  Button_SetCheck(autostart_, AutostartIsSet(guardPath_) ? BST_CHECKED : BST_UNCHECKED);
  filling_ = false;
}

void TPreferencesPage::StoreDownload() {
  const auto on = [this](int i) { return Button_GetCheck(boxes_[i]) == BST_CHECKED; };
  if (store::WriteSetting(L"Download", FormatDownload(DownloadOptions{on(0), on(1), on(2), on(3)}))) return;
  ui::ShowMessageBox(GetAncestor(panel_, GA_ROOT), 0, language_.GetString(L"msgSettingNotSaved"));
  Fill();  // the boxes show the options that stay in effect
}

bool TPreferencesPage::OnCommand(int id, int code) {
  if (code != BN_CLICKED) return false;
  if (id == kIdConnection) {
    TaProxySettings dialog(language_);
    // The owner is the top-level window rather than the panel, because the owner is what gets
    // disabled; with the panel, the rest of the console would stay usable.
    dialog.ShowModal(GetAncestor(panel_, GA_ROOT));
    return true;
  }
  if (id == kIdAutostart) {
    if (!filling_) StoreAutostart();
    return true;
  }
  // The option ids run from 501 to 504 without a gap. A new id placed between them would be taken
  // for an option too.
  if (id >= kIdLanguages && id <= kIdSubmit) {
    if (!filling_) StoreDownload();
    return true;
  }
  return false;
}

}  // namespace dw::console
