// The wizard's Dialer Prevention page: whether the guard starts with Windows (the Run value) and
// whether it starts now.
#pragma once

#include <windows.h>

#include <string>

#include "ChildControl.h"

namespace dw::wizard {

class TPreventionPage {
 public:
  TPreventionPage(HWND parent, console::ControlPlace place, std::wstring guardPath);

  HWND Panel() const { return panel_; }
  // Writes the Run value when "Automatically start ..." is checked and the guard's program exists,
  // else deletes it and unchecks the box.
  // False when the store took neither the command nor its removal (the caller tells the user).
  bool StoreAutostart();
  bool ActivateNow() const;

 private:
  HWND panel_ = nullptr;
  std::wstring guardPath_;
  HWND autostart_ = nullptr;
  HWND activate_ = nullptr;
};

}  // namespace dw::wizard
