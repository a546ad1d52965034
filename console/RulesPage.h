// The Configuration page's "Allowed dialers" tab: the list of the program rules stored for the
// product (excl), and adding, editing (also by a double click on a row) and removing them through
// the ruleset form and the rule model.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "ChildControl.h"
#include "Language.h"
#include "SmallImageList.h"

namespace dw::console {

class TRulesPage {
 public:
  TRulesPage(HWND parent, ControlPlace place, std::wstring programFolder, ui::TLanguage& language);

  HWND Panel() const { return panel_; }
  // Lists the stored rules again.
  void Fill();
  // The column captions and the mode texts in the current language.
  void Localise();
  bool OnCommand(int id, int code);
  // The list's notifications; true when handled, with the answer in result.
  bool OnNotify(const NMHDR& header, LRESULT& result);

 private:
  void Edit(const std::wstring& path);
  void ShowEditedRule(const std::wstring& startPath, const std::wstring& savedPath);
  void RemoveSelected();
  void RemoveRow(int row);
  void AppendRow(const std::wstring& path, int mode);
  void SetRow(int row, const std::wstring& path, int mode);
  int RowCount() const;
  int SelectedRow() const;
  void SelectRow(int row);
  int RowOf(const std::wstring& path) const;
  std::wstring PathOf(int row) const;
  std::wstring ModeText(int mode) const;
  void FitColumns();
  LRESULT CustomDraw(NMLVCUSTOMDRAW& draw);

  std::wstring programFolder_;
  ui::TLanguage& language_;
  HWND panel_ = nullptr;
  HWND list_ = nullptr;
  TSmallImageList images_;  // ilstRules
};

}  // namespace dw::console
