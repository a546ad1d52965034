// The update options page; see UpdateOptionsPage.h.
#include "UpdateOptionsPage.h"

#include <windowsx.h>

#include <algorithm>
#include <iterator>

#include "KitFonts.h"
#include "MessageBox.h"
#include "ProductStore.h"
#include "ProxySettingsDialog.h"

namespace dw::wizard {

namespace {

enum : int { kIdConnection = 620 };

struct OptionBox {
  const wchar_t* caption;
  const wchar_t* name;
  bool designed;
};
constexpr OptionBox kBoxes[4] = {{L"  Install additional languages", L"chkInstallAdditionalLanguages", true},
                                 {L"  Install program help", L"chkInstallHelp", true},
                                 {L"  Install beta updates", L"chkInstallBetaUpdates", false},
                                 {L" Join the Suite Network", L"chkJoinAMNetwork", true}};

}  // namespace

TUpdateOptionsPage::TUpdateOptionsPage(HWND parent, console::ControlPlace place, ui::TLanguage& language)
    : language_(language) {
  panel_ = console::CreatePanel(parent, place, L"pnlSettingsUpdater");
  if (!panel_) return;
  const HFONT normal = ui::GetKitFont(ui::KitFont::Normal);
  console::AddControl(panel_, L"STATIC",
                      L"Before the update starts, choose what it may install and how it reaches the Internet.",
                      SS_LEFT, {10, 10, place.width - 20, 32}, -1, normal, L"labUpdateOptions");
  for (int i = 0; i < 4; ++i) {
    boxes_[i] = console::AddControl(panel_, L"BUTTON", kBoxes[i].caption, BS_AUTOCHECKBOX | WS_TABSTOP,
                                    {10, 52 + i * 24, place.width - 20, 20}, -1, normal, kBoxes[i].name);
  }
  console::AddControl(panel_, L"BUTTON", L"Connection settings", BS_PUSHBUTTON | WS_TABSTOP, {10, 160, 160, 26},
                      kIdConnection, normal, L"btnConnectionSettings");
}

void TUpdateOptionsPage::Fill() {
  const std::wstring download = store::ReadSetting(L"Download");
  bool states[4] = {kBoxes[0].designed, kBoxes[1].designed, kBoxes[2].designed, kBoxes[3].designed};
  if (download.empty()) {
    store::WriteSetting(L"Download", kFirstStartDownload);
  } else {
    const console::DownloadOptions options = console::ParseDownload(download);
    const bool stored[4] = {options.languages, options.help, options.betas, options.submitFiles};
    std::copy(std::begin(stored), std::end(stored), std::begin(states));
  }
  for (int i = 0; i < 4; ++i) Button_SetCheck(boxes_[i], states[i] ? BST_CHECKED : BST_UNCHECKED);
}

void TUpdateOptionsPage::Store() const {
  const auto on = [this](int i) { return Button_GetCheck(boxes_[i]) == BST_CHECKED; };
  if (store::WriteSetting(L"Download",
                          console::FormatDownload(console::DownloadOptions{on(0), on(1), on(2), on(3)}))) {
    return;
  }
  ui::ShowMessageBox(GetAncestor(panel_, GA_ROOT), 0, language_.GetString(L"msgSettingNotSaved"));
}

bool TUpdateOptionsPage::OnCommand(int id, int code) {
  if (id != kIdConnection || code != BN_CLICKED) return false;
  console::TaProxySettings dialog(language_);
  dialog.ShowModal(GetAncestor(panel_, GA_ROOT));
  return true;
}

}  // namespace dw::wizard
