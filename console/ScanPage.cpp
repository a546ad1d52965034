// The scan page; see ScanPage.h.
#include "ScanPage.h"

#include <commctrl.h>
#include <shellapi.h>

#include <utility>
#include <vector>

#include "CommonControls.h"
#include "ConsoleValues.h"
#include "ElidedPath.h"
#include "FileDialogs.h"
#include "FileSystem.h"
#include "KitFonts.h"
#include "ScanReport.h"
#include "MessageBox.h"
#include "ProgramFolder.h"
#include "ProductStore.h"
#include "RulesHelper.h"
#include "SingleInstance.h"
#include "SuiteLibraries.h"

namespace dw::console {

namespace {

enum : int { kIdScan = 400, kIdAbort, kIdAllow, kIdSave, kIdQuarantine, kIdResults };

// StartScan puts these bits into the engine settings whatever the user chose; the two constants
// below are added by choice.
constexpr int32_t kAlwaysSetBits = 0x08 | 0x20;
constexpr int32_t kArchivesBit = 0x01;
constexpr int32_t kStreamsBit = 0x10;
constexpr int kDiagnosisMinimumWidth = 250;

const engine::Exports& Engine() { return EngineLibrary::Instance().Exports(); }

// A network object: a UNC path, or a path on a remote drive.
bool IsNetworkObject(const std::wstring& object) {
  // Two leading backslashes are enough, as in "\\server\share"; the drive type is asked only for
  // paths with a drive letter.
  if (object.size() >= 2 && object[0] == L'\\' && object[1] == L'\\') return true;
  if (object.size() < 2 || object[1] != L':') return false;
  // GetDriveTypeW wants a root with its trailing backslash, so "Z:\Data\a.exe" is cut down to
  // "Z:\".
  const std::wstring root = object.substr(0, 2) + L"\\";
  return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

// False for a folder and also for a path that does not exist; StartScan lists both among the
// folders.
bool IsExistingPlainFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Replaces only the first "%s" and interprets nothing else, so percent signs in the argument do no
// harm. A pattern without "%s" comes back unchanged.
std::wstring Formatted(std::wstring pattern, const std::wstring& argument) {
  const size_t at = pattern.find(L"%s");
  if (at != std::wstring::npos) pattern.replace(at, 2, argument);
  return pattern;
}

// A row found in memory reads "[<pid>] <path>": the program itself is the path after the bracket.
std::wstring ProgramOfRow(const std::wstring& object) {
  // For example "[812] C:\Tools\a.exe" gives "C:\Tools\a.exe". The first "] " counts, so the same
  // characters further on in the path stay; without it the whole text is returned.
  if (object.empty() || object[0] != L'[') return object;
  const size_t close = object.find(L"] ");
  return close == std::wstring::npos ? object : object.substr(close + 2);
}

std::wstring ItemText(HWND list, int item, int column) {
  std::wstring text(1024, L'\0');
  LVITEMW row{};
  row.iSubItem = column;
  row.pszText = text.data();
  row.cchTextMax = static_cast<int>(text.size());
  // The message returns the number of characters copied, and the resize below cuts the buffer to
  // that. Text beyond 1023 characters is lost, as the last place is taken by the NUL.
  const LRESULT length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&row));
  text.resize(static_cast<size_t>(length < 0 ? 0 : length));
  return text;
}

bool ItemChecked(HWND list, int item) {
  // The list keeps the check box as a state image number from bit 12 up: 1 is unchecked, 2 is
  // checked. A state of 0x2000 gives 2, less 1 is 1, hence checked; a row without an image gives
  // -1.
  return ((SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_STATEIMAGEMASK) >> 12) - 1) == 1;
}

void SelectFirstRow(HWND list) {
  if (SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) <= 0) return;
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
}

}  // namespace

TScanPage::TScanPage(HWND parent, ControlPlace place, ui::TLanguage& language, ScanPageActions actions,
                     ScanPageVariant variant)
    : language_(language), actions_(std::move(actions)), variant_(variant) {
  ui::LoadCommonControls();
  scanSet_ = std::make_unique<TaSelectFolder>(language_);
  panel_ = CreatePanel(parent, place, L"pnlScan");
  if (!panel_) return;
  const HFONT normal = ui::GetKitFont(ui::KitFont::Normal);
  const int width = place.width;
  scanButton_ = AddControl(panel_, L"BUTTON", variant_.scanCaption, BS_PUSHBUTTON | WS_TABSTOP, {20, 10, 150, 26},
                           kIdScan, normal, variant_.scanName);
  abortButton_ = AddControl(panel_, L"BUTTON", L"Abort scan", BS_PUSHBUTTON | WS_TABSTOP, {20, 10, 150, 26}, kIdAbort,
                            normal, L"btnAbort");
  ShowWindow(abortButton_, SW_HIDE);
  progressPanel_ = AddControl(panel_, L"STATIC", L"", SS_LEFT, {20, 44, width - 40, 44}, -1, nullptr, L"pnlProgress");
  progress_ = AddControl(panel_, PROGRESS_CLASSW, L"", PBS_SMOOTH, {20, 44, width - 40, 16}, -1, nullptr, L"pbScan");
  SendMessageW(progress_, PBM_SETRANGE32, 0, 100);
  scanning_ = AddControl(panel_, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, {20, 66, width - 40, 18}, -1, normal,
                         L"labScanning");
  ShowWindow(progressPanel_, SW_HIDE);
  ShowWindow(progress_, SW_HIDE);
  ShowWindow(scanning_, SW_HIDE);

  results_ = AddControl(panel_, WC_LISTVIEWW, L"", LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP,
                        {20, 94, width - 40, place.height - 160}, kIdResults, normal, L"lstScanDialers");
  SendMessageW(results_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  std::wstring fileName = Text(L"msgFileNameList");
  column.pszText = fileName.data();
  column.cx = width - 40 - kDiagnosisMinimumWidth - 24;
  SendMessageW(results_, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  std::wstring diagnosis = Text(L"msgDiagnosisList");
  column.pszText = diagnosis.data();
  column.cx = kDiagnosisMinimumWidth;
  SendMessageW(results_, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));

  noDialer_ = AddControl(panel_, L"STATIC", Text(L"msgScanFinished"), SS_CENTER, {20, 94, width - 40, 40}, -1,
                         ui::GetKitFont(ui::KitFont::Bold), L"pnlNoDialer");
  ShowWindow(noDialer_, SW_HIDE);
  reportFailed_ = AddControl(panel_, L"STATIC", Text(L"msgReportNotSaved"), SS_LEFT, {20, place.height - 24, 400, 18},
                             -1, normal, L"labReportFailed");
  ShowWindow(reportFailed_, SW_HIDE);

  const int buttons = place.height - 58;
  allowButton_ = AddControl(panel_, L"BUTTON", L"Allow Dialer", BS_PUSHBUTTON | WS_TABSTOP, {20, buttons, 130, 26},
                            kIdAllow, normal, L"btnAllowDialer");
  saveButton_ = AddControl(panel_, L"BUTTON", L"Save report", BS_PUSHBUTTON | WS_TABSTOP, {160, buttons, 130, 26},
                           kIdSave, normal, L"btnSaveReport");
  quarantineButton_ = AddControl(panel_, L"BUTTON", L"Quarantine selected objects", BS_PUSHBUTTON | WS_TABSTOP,
                                 {width - 20 - 210, buttons, 210, 26}, kIdQuarantine, normal, L"btnQuarantine");
  ShowWindow(allowButton_, SW_HIDE);
  ShowWindow(saveButton_, SW_HIDE);
  ShowWindow(quarantineButton_, SW_HIDE);
  TScanThread::RegisterInfectionHandler();
}

TScanPage::~TScanPage() {
  if (scan_) {
    // Terminate only asks the scan to stop. If the thread is not done after 200 ms, its object is
    // deliberately left allocated, because destroying it would pull it from under running code.
    scan_->Terminate();
    // The engine stops at its next message; a scan thread still under way ends with the process.
    if (!scan_->Wait(200)) (void)scan_.release();
  }
}

// Renews the texts this page fetches by key itself, together with the folder form's. Rows already
// listed keep their text, and the button captions are not touched here.
void TScanPage::Localise() {
  scanSet_->Localise();
  SetWindowTextW(noDialer_, Text(L"msgScanFinished").c_str());
  SetWindowTextW(reportFailed_, Text(L"msgReportNotSaved").c_str());
  std::wstring fileName = Text(L"msgFileNameList");
  std::wstring diagnosis = Text(L"msgDiagnosisList");
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT;
  column.pszText = fileName.data();
  SendMessageW(results_, LVM_SETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  column.pszText = diagnosis.data();
  SendMessageW(results_, LVM_SETCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
}

void TScanPage::Shown() {
  // Only widens: a column narrowed to 180 goes back to 250, while one the user made wider stays as
  // it is.
  if (SendMessageW(results_, LVM_GETCOLUMNWIDTH, 1, 0) < kDiagnosisMinimumWidth) {
    SendMessageW(results_, LVM_SETCOLUMNWIDTH, 1, kDiagnosisMinimumWidth);
  }
}

// Switching to the idle look brings back only the scan button. Which result buttons appear depends
// on the outcome, so Finish decides that afterwards.
void TScanPage::SetScanningLook(bool scanning) {
  ShowWindow(abortButton_, scanning ? SW_SHOW : SW_HIDE);
  ShowWindow(scanButton_, scanning ? SW_HIDE : SW_SHOW);
  if (scanning) {
    ShowWindow(allowButton_, SW_HIDE);
    ShowWindow(saveButton_, SW_HIDE);
    ShowWindow(quarantineButton_, SW_HIDE);
  }
}

void TScanPage::StartScan() {
  if (scan_) return;
  SendMessageW(results_, LVM_DELETEALLITEMS, 0, 0);
  quarantined_ = 0;
  ShowWindow(noDialer_, SW_HIDE);
  ShowWindow(reportFailed_, SW_HIDE);
  SendMessageW(progress_, PBM_SETPOS, 0, 0);

  const auto idle = [this] {
    ShowWindow(progress_, SW_HIDE);
    ShowWindow(scanning_, SW_HIDE);
    SetWindowTextW(scanning_, L"");
  };
  if (!scanSet_->ShowModal(GetAncestor(panel_, GA_ROOT))) return idle();
  const ScanSet& set = scanSet_->Result();
  if (set.objects.empty() && !set.memory) return idle();

  SetWindowTextW(scanning_, Formatted(Text(L"msgScanning"), L"").c_str());
  ShowWindow(progress_, SW_SHOW);
  ShowWindow(scanning_, SW_SHOW);
  SetScanningLook(true);

  ScanRequest request;
  request.memory = set.memory;
  request.settings = kAlwaysSetBits | (set.archives ? kArchivesBit : 0) | (set.alternateStreams ? kStreamsBit : 0);
  if (Engine().SetScanSettings) Engine().SetScanSettings(request.settings);
  if (!set.objects.empty()) {
    request.files = L"|";
    request.folders = L"|";
    if (!KeepNetworkObjects(set.objects)) {
      ReleaseSingleInstance();
      const std::wstring console = L"\"" + ui::ProgramFolder() + L"vtdialward.exe\"";
      ShellExecuteW(nullptr, L"open", console.c_str(), L"/NONSERVICE", nullptr, SW_SHOWNORMAL);
      ExitProcess(0);
    }
    for (const std::wstring& object : set.objects) {
      (IsExistingPlainFile(object) ? request.files : request.folders) += object + L"|";
    }
  }

  startTime_ = LocalSecondsNow();
  if (actions_.enableMenu) actions_.enableMenu(false);
  // The scan thread reports to the main window, which hands its messages to this page.
  scan_ = std::make_unique<TScanThread>(
      GetParent(panel_), std::move(request), [this](const wchar_t* key) { return language_.GetString(key); },
      store::ReadSetting(L"LastUpdated"), startTime_);
  if (!scan_->Started()) {
    scan_.reset();
    SetScanningLook(false);
    idle();
    if (actions_.enableMenu) actions_.enableMenu(true);
    return;
  }
  if (actions_.scanStarted) actions_.scanStarted();
}

// The service cannot reach the user's network shares: scanning them needs a console without it.
bool TScanPage::KeepNetworkObjects(const std::vector<std::wstring>& objects) {
  if (!FrameworkLibrary::Instance().IsPipeReady()) return true;
  const HWND owner = GetAncestor(panel_, GA_ROOT);
  for (const std::wstring& object : objects) {
    if (!IsNetworkObject(object)) continue;
    if (!variant_.offerRestartForShares) {
      ui::ShowMessageBox(owner, 0, Text(L"msgNetworkSharesScan"));
    } else if (ui::ShowMessageBox(owner, ui::kMessageBoxYesNo, Text(L"msgWantToSkanNetWorkDisk")) == 1) {
      return false;
    }
  }
  return true;
}

void TScanPage::AbortScan() {
  // Only a request to stop: the page keeps its scanning look until kScanEnded arrives and Finish
  // runs.
  if (scan_) scan_->Terminate();
}

void TScanPage::ShowPath(const std::wstring& path) {
  RECT area{};
  GetClientRect(scanning_, &area);
  const HDC dc = GetDC(scanning_);
  std::wstring shown = path;
  if (dc) {
    // A fresh device context carries the system font, so the label's own font is selected for
    // measuring; otherwise the path would be shortened to the wrong width. The old font goes back
    // before the release.
    const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(scanning_, WM_GETFONT, 0, 0)));
    shown = ui::ElidePath(dc, path, area.right - area.left);
    SelectObject(dc, previous);
    ReleaseDC(scanning_, dc);
  }
  SetWindowTextW(scanning_, shown.c_str());
}

void TScanPage::AddResult(const ScanDetection& detection, uint8_t) {
  LVITEMW row{};
  row.mask = LVIF_TEXT;
  row.iItem = static_cast<int>(SendMessageW(results_, LVM_GETITEMCOUNT, 0, 0));
  // The list takes a non-const text pointer while the detection is const, so a copy is handed
  // over; the list keeps its own text.
  std::wstring path = detection.path;
  row.pszText = path.data();
  const int item = static_cast<int>(SendMessageW(results_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row)));
  // Going on with -1 would be harmful, since LVM_SETITEMSTATE takes that index as "all items" and
  // would tick the whole list.
  if (item < 0) return;
  std::wstring name = detection.name;
  LVITEMW sub{};
  sub.iSubItem = 1;
  sub.pszText = name.data();
  SendMessageW(results_, LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&sub));
  LVITEMW check{};
  check.stateMask = LVIS_STATEIMAGEMASK;
  // Image 2 is the ticked box, so a new detection is selected for quarantine or allowing from the
  // start. It is set after the insertion because the list gives new rows an empty box.
  check.state = INDEXTOSTATEIMAGEMASK(2);
  SendMessageW(results_, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&check));
}

void TScanPage::Finish() {
  const std::unique_ptr<TScanThread> scan = std::move(scan_);
  scan->Wait(INFINITE);
  if (actions_.enableMenu) actions_.enableMenu(true);
  SendMessageW(progress_, PBM_SETPOS, 100, 0);
  SetWindowTextW(scanning_, L"");
  SetScanningLook(false);
  if (!variant_.scanAgain) ShowWindow(scanButton_, SW_HIDE);

  const std::optional<LastScanValue> previous =
      variant_.addToTotal ? ParseLastScan(store::ReadSetting(L"LastScan")) : std::nullopt;
  store::WriteSetting(L"LastScan", FormatLastScan(LocalSecondsNow(), (previous ? previous->total : 0) + scan->Found()));

  const bool found = SendMessageW(results_, LVM_GETITEMCOUNT, 0, 0) > 0;
  ShowWindow(noDialer_, found ? SW_HIDE : SW_SHOW);
  ShowWindow(allowButton_, found ? SW_SHOW : SW_HIDE);
  ShowWindow(saveButton_, found && scan->ReportSaved() ? SW_SHOW : SW_HIDE);
  ShowWindow(quarantineButton_, found ? SW_SHOW : SW_HIDE);
  // The results stay in the window either way; the user learns that the file is missing.
  ShowWindow(reportFailed_, scan->ReportSaved() ? SW_HIDE : SW_SHOW);
  ShowWindow(progress_, SW_HIDE);
  ShowWindow(scanning_, SW_HIDE);
  if (actions_.scanEnded) actions_.scanEnded();
}

void TScanPage::QuarantineSelected() {
  const std::wstring reportPath = LastScanReportPath();
  std::vector<std::wstring> lines;
  if (!reportPath.empty()) {
    if (auto loaded = LoadReportLines(reportPath)) lines = std::move(*loaded);
  }
  std::vector<std::pair<std::wstring, std::wstring>> batch;
  // Goes from the last row to the first, because deleting a row moves up those below it; counting
  // upwards would skip the row after a deleted one.
  for (int item = static_cast<int>(SendMessageW(results_, LVM_GETITEMCOUNT, 0, 0)) - 1; item >= 0; --item) {
    if (!ItemChecked(results_, item)) continue;
    const std::wstring object = ItemText(results_, item, 0);
    const std::wstring name = ItemText(results_, item, 1);
    // Rows found in memory start with "[", and that alone decides the kind. The engine receives
    // the row text whole, process number included.
    const uint8_t kind = !object.empty() && object[0] == L'[' ? engine::kObjectProcess : engine::kObjectFile;
    EngineLibrary::Instance().RemoveInfection(object, name, kind);
    SendMessageW(results_, LVM_DELETEITEM, static_cast<WPARAM>(item), 0);
    batch.emplace_back(object, name);
    ++quarantined_;
    SelectFirstRow(results_);
  }
  // Without ticked rows there is nothing to record. Without a report path the objects have been
  // dealt with all the same, only unrecorded.
  if (batch.empty() || reportPath.empty()) return;
  // The batch holds this click's objects and quarantined_ the sum for the scan: after a click with
  // 2 rows and another with 1, the second batch comes with 3.
  AddQuarantineBatch(lines, [this](const wchar_t* key) { return language_.GetString(key); }, batch, quarantined_);
  if (!SaveReportLines(reportPath, lines)) ShowWindow(reportFailed_, SW_SHOW);
}

void TScanPage::AllowSelected() {
  for (int item = static_cast<int>(SendMessageW(results_, LVM_GETITEMCOUNT, 0, 0)) - 1; item >= 0; --item) {
    if (!ItemChecked(results_, item)) continue;
    TBehaviorRule rule(false);
    rule.LoadRule(UpperPath(ProgramOfRow(ItemText(results_, item, 0))));
    rule.SetMode(kRuleExclude);
    // A file whose rule was not stored stays in the results, where the user can act on it again.
    if (!rule.SaveRule()) {
      ui::ShowMessageBox(GetAncestor(results_, GA_ROOT), 0, language_.GetString(L"msgRuleNotSaved"));
      return;
    }
    SendMessageW(results_, LVM_DELETEITEM, static_cast<WPARAM>(item), 0);
    SelectFirstRow(results_);
  }
}

void TScanPage::SaveReport() {
  // The copy is made from the report file and not from the list, so it also contains quarantine
  // batches already written there and rows since removed from view.
  const std::wstring source = LastScanReportPath();
  if (source.empty()) return;
  const std::optional<SYSTEMTIME> start = LocalSecondsToSystemTime(startTime_);
  const std::wstring chosen = AskSavePath({GetAncestor(panel_, GA_ROOT), Text(L"msgTextFiles"), L"*.txt",
                                           Text(L"msgSelectSaveReportDestination"), ReportsFolder(),
                                           start ? DefaultReportName(*start) : L"", L"txt"});
  if (chosen.empty()) return;
  // FALSE lets the copy replace an existing file. The report is opened only after a successful
  // copy.
  if (CopyFileW(source.c_str(), chosen.c_str(), FALSE)) {
    ShellExecuteW(nullptr, L"open", chosen.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
}

bool TScanPage::OnCommand(int id, int code) {
  if (code != BN_CLICKED) return false;
  switch (id) {
    case kIdScan:
      StartScan();
      return true;
    case kIdAbort:
      AbortScan();
      return true;
    case kIdAllow:
      AllowSelected();
      return true;
    case kIdSave:
      SaveReport();
      return true;
    case kIdQuarantine:
      QuarantineSelected();
      return true;
  }
  return false;
}

// Takes the scan thread's messages, handed on by the main window. Once Finish has emptied scan_,
// late paths, detections and end messages are answered without touching the thread object.
bool TScanPage::OnScanMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case kScanShowPath:
      // The message carries no path itself; it is fetched from the thread object, which must
      // therefore still exist.
      if (scan_) ShowPath(scan_->TakeLabelPath());
      result = 0;
      return true;
    case kScanDetection:
      // The comma expression adds the row first and then answers 1; without a scan the answer is 0
      // and the pointer is not used. AddResult copies the texts, so nothing refers to the
      // detection afterwards.
      result = scan_ ? (AddResult(*reinterpret_cast<const ScanDetection*>(lParam), static_cast<uint8_t>(wParam)), 1) : 0;
      return true;
    case kScanProgress:
      SendMessageW(progress_, PBM_SETPOS, wParam, 0);
      result = 0;
      return true;
    case kScanEnded:
      // A second end message finds scan_ empty and is skipped, as Finish uses the object without
      // checking it.
      if (scan_) Finish();
      result = 0;
      return true;
  }
  return false;
}

}  // namespace dw::console
