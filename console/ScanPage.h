// The "Scan for dialers" page: the scan-set dialog, the scan thread with its progress bar and
// scanning label, the result list with check boxes, and the three actions on the checked results
// (quarantine, allow, save the report).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChildControl.h"
#include "Language.h"
#include "ScanThread.h"
#include "SelectFolderDialog.h"

namespace dw::console {

struct ScanPageActions {
  std::function<void(bool)> enableMenu;  // the left menu, off while scanning
  std::function<void()> scanEnded;       // the Security Status page shows the new total
  std::function<void()> scanStarted;     // the scan thread runs
};

// Where the page is shown by the wizard it differs in these points.
struct ScanPageVariant {
  const wchar_t* scanCaption = L"Scan for dialers";
  const wchar_t* scanName = L"btnScan";
  // LastScan's count: the console adds the scan's detections to the running total; the wizard
  // stores those of its own scan.
  bool addToTotal = true;
  // Network shares while the service is reachable: the console offers to start itself again
  // without the service; the wizard tells that they cannot be scanned now and scans them anyway.
  bool offerRestartForShares = true;
  // After a scan the console offers the next one; the wizard goes on to its next page.
  bool scanAgain = true;
};

class TScanPage {
 public:
  TScanPage(HWND parent, ControlPlace place, ui::TLanguage& language, ScanPageActions actions,
            ScanPageVariant variant = {});
  ~TScanPage();

  HWND Panel() const { return panel_; }
  bool Scanning() const { return scan_ != nullptr; }
  // "Scan for dialers": the scan-set dialog, then the scan.
  void StartScan();
  void AbortScan();
  // Called when the page is shown: the diagnosis column is widened to at least 250 pixels.
  void Shown();
  void Localise();
  bool OnCommand(int id, int code);
  // The page's own messages from the scan thread; true when handled, with the answer in result.
  bool OnScanMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

 private:
  void SetScanningLook(bool scanning);
  // Network objects of the scan set: false when the console is to start again without the service.
  bool KeepNetworkObjects(const std::vector<std::wstring>& objects);
  void ShowPath(const std::wstring& path);
  void AddResult(const ScanDetection& detection, uint8_t kind);
  void Finish();
  void QuarantineSelected();
  void AllowSelected();
  void SaveReport();
  std::wstring Text(const wchar_t* key) const { return language_.GetString(key); }

  HWND panel_ = nullptr;
  ui::TLanguage& language_;
  ScanPageActions actions_;
  ScanPageVariant variant_;
  std::unique_ptr<TaSelectFolder> scanSet_;
  std::unique_ptr<TScanThread> scan_;
  HWND scanButton_ = nullptr;
  HWND abortButton_ = nullptr;
  HWND allowButton_ = nullptr;
  HWND saveButton_ = nullptr;
  HWND quarantineButton_ = nullptr;
  HWND progressPanel_ = nullptr;
  HWND progress_ = nullptr;
  HWND scanning_ = nullptr;
  HWND results_ = nullptr;
  HWND noDialer_ = nullptr;
  HWND reportFailed_ = nullptr;
  int64_t startTime_ = 0;
  int quarantined_ = 0;
};

}  // namespace dw::console
