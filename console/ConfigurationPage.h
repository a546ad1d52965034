// The console's Configuration page: a tab control (pcConfiguration) over two sheets, "Preferences"
// (tabPreferences) and "Allowed dialers" (tabAllowedDialers). A sheet's window text is its tab's
// caption, so that the language file reaches it by the sheet's name.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "ChildControl.h"
#include "Language.h"
#include "PreferencesPage.h"
#include "RulesPage.h"

namespace dw::console {

class TConfigurationPage {
 public:
  TConfigurationPage(HWND parent, ControlPlace place, std::wstring programFolder, ui::TLanguage& language);

  HWND Panel() const { return panel_; }
  // Both sheets read what is stored again.
  void Fill();
  // The tab captions and the rules list's texts in the current language.
  void Localise();
  void ShowPreferences();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void ShowSheet(int index);

  static constexpr int kSheetCount = 2;
  HWND panel_ = nullptr;
  HWND tabs_ = nullptr;
  HWND sheets_[kSheetCount] = {};
  std::unique_ptr<TPreferencesPage> preferences_;
  std::unique_ptr<TRulesPage> rules_;
};

}  // namespace dw::console
