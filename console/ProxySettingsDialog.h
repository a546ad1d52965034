// TaProxySettings ("Connection Settings"): the modal dialog in which the user enters the proxy
// server that updates and crash reports go through. It reads the setting "Connection" when it opens
// and stores it on "OK"; it has no result of its own, the setting's readers read it again.
#pragma once

#include <windows.h>

#include "Language.h"
#include "ModalForm.h"

namespace dw::console {

inline constexpr wchar_t kProxySettingsClass[] = L"TaProxySettings";
inline constexpr wchar_t kProxySettingsSection[] = L"Connection Settings";

class TaProxySettings : public TModalForm {
 public:
  explicit TaProxySettings(ui::TLanguage& language);

  // Shows the dialog modally to owner until "OK" has stored the entries, or it is cancelled.
  void ShowModal(HWND owner);

 private:
  bool OnCommand(int id, int code) override;
  bool Create(HWND owner);
  void Fill();
  void ApplyEnabling();
  void Store();

  ui::TLanguage& language_;
  HWND useProxy_ = nullptr;
  HWND authentication_ = nullptr;
  HWND host_ = nullptr;
  HWND port_ = nullptr;
  HWND user_ = nullptr;
  HWND password_ = nullptr;
};

}  // namespace dw::console
