// The Configuration page's Preferences: the guard's autostart, the four update options and the
// button to the proxy dialog.
#pragma once

#include <windows.h>

#include <string>

#include "ChildControl.h"
#include "Language.h"

namespace dw::console {

class TPreferencesPage {
 public:
  TPreferencesPage(HWND parent, ControlPlace place, std::wstring programFolder, ui::TLanguage& language);

  HWND Panel() const { return panel_; }
  // Reads the Run value and Download into the boxes (writing the default Download when empty).
  void Fill();
  bool OnCommand(int id, int code);

 private:
  void StoreAutostart();
  void StoreDownload();

  HWND panel_ = nullptr;
  ui::TLanguage& language_;
  std::wstring guardPath_;
  HWND autostart_ = nullptr;
  HWND boxes_[4] = {};
  bool filling_ = false;
};

}  // namespace dw::console
