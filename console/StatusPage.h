// The Security Status page: whether the guard protects (with the link that stops or starts it),
// the last scan with the running total of detections, the last update and the version, the news
// and web links, and the language choice.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "ChildControl.h"
#include "Language.h"
#include "LanguageList.h"

namespace dw::console {

struct StatusActions {
  std::function<void()> scanNow;         // "Scan Now"
  std::function<void()> showPreferences;  // "configure", "Updater settings"
  std::function<void()> languageChanged;  // a new language was stored
  std::function<void()> updateNow;        // "Update Now"
};

class TStatusPage {
 public:
  // The page shows its values at the first Refresh, which its owner calls once the language's
  // captions are in place.
  TStatusPage(HWND parent, ControlPlace place, ui::TLanguage& language, std::wstring programFolder,
              StatusActions actions);

  HWND Panel() const { return panel_; }
  // Reads every value again and shows it.
  void Refresh();
  void ShowLastScan(bool afterScan);
  // True when the command was one of the page's.
  bool OnCommand(int id, int code);
  LRESULT ColourFor(HWND control, HDC dc) const;
  void FillLanguages();

 private:
  void ShowPrevention();
  void TogglePrevention();
  void ShowLastUpdate();
  void ShowNews();
  void OpenWebLink(const wchar_t* topic);
  void ChooseLanguage();

  HWND panel_ = nullptr;
  ui::TLanguage& language_;
  std::wstring programFolder_;
  StatusActions actions_;
  HWND prevention_ = nullptr;  // labOnExecution
  HWND preventionLink_ = nullptr;
  HWND preventionIcon_ = nullptr;
  HWND lastScanDate_ = nullptr;
  HWND detectedCount_ = nullptr;
  HWND lastUpdateDate_ = nullptr;
  HWND versionNumber_ = nullptr;
  HWND languages_ = nullptr;
  HWND news_[5] = {};
  std::vector<std::wstring> newsAddresses_;
  std::vector<LanguageEntry> languageEntries_;
  bool guardRunning_ = false;
  bool updateStale_ = false;
};

// The guard runs when its single-instance mutex exists.
bool GuardRunning();
// FileVersion of the running program's version resource; empty when it has none.
std::wstring ProgramFileVersion();

}  // namespace dw::console
