// The Quarantine page: the engine's quarantine in a list, and the actions on its entries (restore,
// delete, save a copy, add a file by hand, send suspect files for analysis).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "ChildControl.h"
#include "Language.h"
#include "QuarantineEntries.h"
#include "SmallImageList.h"

namespace dw::console {

struct QuarantineActions {
  // Hands a submission list ("|" then path "|" index "|" per packed file) to the update page.
  std::function<void(const std::wstring& list)> submit;
};

class TQuarantinePage {
 public:
  TQuarantinePage(HWND parent, ControlPlace place, ui::TLanguage& language, std::wstring quarantineFolder,
                  QuarantineActions actions);

  HWND Panel() const { return panel_; }
  // The page comes into view: the list is read again and its first row selected when none is.
  void Opened();
  // Reads the engine's quarantine again into the list.
  void Fill();
  void Localise();
  // The entries as last read, in list order.
  const std::vector<QuarantineEntry>& Entries() const { return entries_; }
  // Packs every entry that may go before an update (no note asked); the submission list, "|" when
  // there is none.
  std::wstring PackForUpdate();
  // The file name of entry `index` as last read; empty when there is none.
  std::wstring EntryFileName(int index) const;
  bool OnCommand(int id, int code);
  bool OnNotify(const NMHDR& header, LRESULT& result);

 private:
  std::vector<int> SelectedRows() const;
  void Select(int row);
  void UpdateButtons();
  void Restore();
  void Delete();
  void SaveCopies();
  void AddFile();
  void Submit();
  void ShowMenu();
  void SetAllSelected(bool selected);
  void InvertSelection();
  void FillCell(NMLVDISPINFOW& info);
  LRESULT CustomDraw(NMLVCUSTOMDRAW& draw) const;
  std::wstring Text(const wchar_t* key) const { return language_.GetString(key); }

  HWND panel_ = nullptr;
  ui::TLanguage& language_;
  std::wstring quarantineFolder_;  // the engine's, set at start-up
  QuarantineActions actions_;
  TSmallImageList images_;  // outlives list_, which only shares it
  HWND list_ = nullptr;
  HWND restore_ = nullptr;
  HWND delete_ = nullptr;
  HWND addFile_ = nullptr;
  HWND saveCopy_ = nullptr;
  HWND submit_ = nullptr;
  std::vector<QuarantineEntry> entries_;
  std::wstring cellText_;  // the last cell handed to the list, alive until its next request
  std::wstring saveFolder_;
  std::wstring addFolder_;
};

}  // namespace dw::console
