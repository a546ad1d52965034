// The Dialer Prevention page; see PreventionPage.h.
#include "PreventionPage.h"

#include <windowsx.h>

#include "GuardAutostart.h"
#include "KitFonts.h"

namespace dw::wizard {

TPreventionPage::TPreventionPage(HWND parent, console::ControlPlace place, std::wstring guardPath)
    : guardPath_(std::move(guardPath)) {
  panel_ = console::CreatePanel(parent, place, L"pnlDialerPrevention");
  if (!panel_) return;
  const HFONT normal = ui::GetKitFont(ui::KitFont::Normal);
  console::AddControl(panel_, L"STATIC",
                      L"The DialWard Guard stops every attempt to dial until you have allowed it. Choose how it "
                      L"protects this computer.",
                      SS_LEFT, {10, 10, place.width - 20, 32}, -1, normal, L"labDialerPreventionInfo");
  const DWORD box = BS_AUTOCHECKBOX | WS_TABSTOP;
  autostart_ = console::AddControl(panel_, L"BUTTON", L"Automatically start DialWard with Windows.", box,
                                   {10, 52, place.width - 20, 20}, -1, normal, L"chkAutomaticallyStart");
  activate_ = console::AddControl(panel_, L"BUTTON", L"Activate the DialWard Guard now", box,
                                  {10, 76, place.width - 20, 20}, -1, normal, L"chkActivateGuardNow");
  Button_SetCheck(autostart_, BST_CHECKED);
  Button_SetCheck(activate_, BST_CHECKED);
}

bool TPreventionPage::StoreAutostart() {
  const console::AutostartResult result =
      console::StoreAutostart(Button_GetCheck(autostart_) == BST_CHECKED, guardPath_);
  if (result != console::AutostartResult::On) Button_SetCheck(autostart_, BST_UNCHECKED);
  return result != console::AutostartResult::NotStored;
}

bool TPreventionPage::ActivateNow() const { return Button_GetCheck(activate_) == BST_CHECKED; }

}  // namespace dw::wizard
