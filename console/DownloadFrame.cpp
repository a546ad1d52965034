// The update page's downloading frame; see DownloadFrame.h.
#include "DownloadFrame.h"

#include <commctrl.h>
#include <richedit.h>

#include <cmath>
#include <vector>

#include <algorithm>
#include <stdexcept>

#include "CommonControls.h"
#include "ConsoleValues.h"
#include "FileSystem.h"
#include "KitFonts.h"
#include "Link.h"
#include "MessageBox.h"
#include "ProductStore.h"
#include "SRichEdit.h"
#include "VendorLinks.h"

namespace dw::console {
namespace {

// Shows the progress and the outcome of one update or submit run and passes the user's cancel back
// to whoever reports the progress. SetMode chooses the texts, Start resets the counters and the
// controls, and then numbered calls to Receive move the bar, write status lines and invoke the
// FrameActions callbacks. Code 9 ends the run through Finish for operations 0 and 2. The cancel
// button only sets a flag, which Receive returns and Finish reads. The order SetMode, Start,
// Receive matters, because the later steps read the mode, operation and counters set by the
// earlier ones.
enum : int { kIdCancel = 800, kIdBack, kIdStatus };
constexpr int kBarSteps = 10000;

struct ModeText {
  const wchar_t* key;
  const wchar_t* download;  // nullptr: the mode has no such text
  const wchar_t* submit;
};
// SetMode stores one column of this table under the keys. The keys must match the lookups below
// letter for letter, including the spelling of msgDonwloadingProgress, which ShowProgressCaption
// uses.
constexpr ModeText kModeTexts[] = {
    {L"msgClose", L"Close", L"Close"},
    {L"msgFinished", L"Finished!", L"Finished!"},
    {L"msgConnectionError",
     L"Could not connect to the update server. Please check your internet connection or proxy settings.",
     L"Could not connect to the update server. Please check your internet connection or proxy settings."},
    {L"msgNotAllFilesSubmitted", L"Not all files were submitted sucessfully", L"Not all files were submitted sucessfully"},
    {L"msgNews", L"Vantrel news", nullptr},
    {L"msgDownloading", L"Downloading", L"Uploading file"},
    {L"msgRestart", L"Restart computer", nullptr},
    {L"msgUpdateNotify", L"Vantrel Update Notify", nullptr},
    {L"msgDonwloadingProgress", L"%d KB (%d%%) of %d KB downloaded...", L"%d KB (%d%%) of %d KB uploaded..."},
    {L"msgDownloadingInformation", L"Downloading update information...", L"Sending files to the Suite Network..."},
    {L"msgUpdateCompleted", L"Update process was finished successfully.", L"Submit process was finished successfully."},
    {L"msgUpdateTerminated", L"Update process was terminated.", L"Submit process was terminated."},
    {L"msgNoUpdatesAvailable", L"No updates available to download", nullptr},
    {L"msgRestartRequired", L"To complete the update process you have to restart your PC.", nullptr},
    {L"msgDataError", L"General processing error. Do you want to know more about it?", nullptr},
    {L"msgSendingRules", nullptr, L"Uploading information about applications rules"},
    {L"msgStatusOk", nullptr, L"ok"},
    {L"msgParametersError", nullptr, L"parameters error"},
    {L"msgAuthenticationError", nullptr, L"authentication error"},
    {L"msgServerError", nullptr, L"server error"},
    {L"msgPostProgress", nullptr, L"0 KB (0%) of 0 KB uploaded..."},
};

// The parts of a handler text: split at "|", at most three, each trimmed.
std::vector<std::wstring> Parts(const std::wstring& text) {
  // The result has exactly three entries, so Receive may index p[0] to p[2] without a check. Only
  // the first two bars split: "a|b|c|d" gives "a", "b" and "c|d", and "a" gives "a" and two empty
  // parts.
  std::vector<std::wstring> parts;
  size_t start = 0;
  while (parts.size() < 2) {
    const size_t bar = text.find(L'|', start);
    if (bar == std::wstring::npos) break;
    parts.push_back(Trimmed(text.substr(start, bar - start)));
    start = bar + 1;
  }
  parts.push_back(Trimmed(text.substr(start)));
  while (parts.size() < 3) parts.emplace_back();
  return parts;
}

// A whole decimal number; throws std::invalid_argument otherwise (the call is then ignored).
long long Number(const std::wstring& text) {
  // std::stoll stops at the first character that is no digit, so "12 KB" yields 12 with used = 2
  // and is refused by the length check. Empty text and values out of range make stoll itself
  // throw.
  size_t used = 0;
  const long long value = std::stoll(text, &used);
  if (used != text.size()) throw std::invalid_argument("not a number");
  return value;
}

}  // namespace

// Fills the "%d" places from left to right and turns "%%" into "%". With 1500, 38 and 4000, "%d KB
// (%d%%) of %d KB" becomes "1500 KB (38%) of 4000 KB". A fourth "%d" stays as text and a single
// "%" is copied, so a format with the wrong number of places cannot read past the three numbers.
std::wstring FormatProgress(const std::wstring& format, long long first, long long second, long long third) {
  const long long numbers[] = {first, second, third};
  size_t next = 0;
  std::wstring out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] == L'd') {
      out += next < 3 ? std::to_wstring(numbers[next++]) : L"%d";
      ++i;
    } else if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] == L'%') {
      out += L'%';
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

TDownloadFrame::TDownloadFrame(HWND parent, ControlPlace place, std::wstring programFolder, FrameActions actions)
    : texts_(std::move(programFolder)), actions_(std::move(actions)) {
  panel_ = CreatePanel(parent, place, L"pnlDownloading");
  if (!panel_) return;
  ui::LoadCommonControls();
  const HFONT normal = ui::GetKitFont(ui::KitFont::Normal);
  const int width = place.width;
  title_ = AddControl(panel_, L"STATIC", L"Downloading updates", SS_LEFT | SS_NOPREFIX, {10, 4, width - 20, 20}, -1,
                      ui::GetKitFont(ui::KitFont::Bold), L"labDownloadingUpdates");
  description_ = AddControl(panel_, L"STATIC",
                            L"Available updates will be searched, downloaded and installed on your computer now.",
                            SS_LEFT | SS_NOPREFIX, {10, 26, width - 20, 32}, -1, normal, L"labAvailableUpdates");
  // Without the rich edit library the window class does not exist; status_ is then left unset,
  // which is why the status line methods test it first.
  if (ui::RichEditLoaded()) {
    status_ = AddControl(panel_, MSFTEDIT_CLASS, L"",
                         ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER,
                         {10, 62, width - 20, place.height - 170}, kIdStatus, normal, L"txtDownloadStatus");
  }
  // The status box ends 8 pixels above this line: with a height of 400 it spans 62 to 292 and
  // bottom is 300. Changing one offset means changing the other.
  const int bottom = place.height - 100;
  // The bar and its caption are siblings of this panel, not its children, so Start and Finish must
  // show and hide all three separately.
  progressPanel_ = AddControl(panel_, L"STATIC", L"", SS_LEFT, {10, bottom, width - 20, 46}, -1, nullptr,
                              L"pnlDownloadProgress");
  progress_ = AddControl(panel_, PROGRESS_CLASSW, L"", PBS_SMOOTH, {10, bottom, width - 20, 18}, -1, nullptr,
                         L"prbDownloadProgress");
  SendMessageW(progress_, PBM_SETRANGE32, 0, kBarSteps);
  progressCaption_ = AddControl(panel_, L"STATIC", L"0 KB (100%) of 0 KB downloanded...", SS_LEFT | SS_NOPREFIX,
                                {10, bottom + 24, width - 20, 18}, -1, normal, L"labProgressDownloaded");
  // Takes the same place as the progress bar, as the back link shares the cancel button's row;
  // only one of each pair may be visible at a time.
  finished_ = AddControl(panel_, L"STATIC", L"Update process was finished successfully", SS_LEFT | SS_NOPREFIX,
                         {10, bottom, width - 20, 36}, -1, ui::GetKitFont(ui::KitFont::Bold), L"labFinishedUpdate");
  ShowWindow(finished_, SW_HIDE);
  cancel_ = AddControl(panel_, L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, {width - 120, bottom + 50, 110, 26},
                       kIdCancel, normal, L"btnCancelUpdate");
  back_ = ui::CreateLink(panel_, L"Back to the Security Status", kIdBack, 10, bottom + 54, 300, 18);
  if (back_) ui::SetComponentName(back_, L"lnkBackSecurityStatus");
  ShowWindow(back_, SW_HIDE);
}

void TDownloadFrame::SetMode(FrameMode mode, int operation) {
  mode_ = mode;
  operation_ = operation;
  for (const ModeText& text : kModeTexts) {
    const wchar_t* value = mode == FrameMode::Download ? text.download : text.submit;
    // Keys without a text in this mode are set to empty, so that no text of the previous mode
    // remains.
    texts_.SetString(text.key, value ? value : L"");
  }
  if (mode == FrameMode::Submit) {
    SetWindowTextW(title_, L"Submit a file");
    SetWindowTextW(description_,
                   L"Your selected files are beeing submitted to the Suite Network now. The upload may take some "
                   L"minutes.");
  } else {
    SetWindowTextW(title_, L"Downloading updates");
    SetWindowTextW(description_,
                   L"Available updates will be searched, downloaded and installed on your computer now.");
  }
  // Resets the caption, so SetBackCaption has to be called after SetMode to have an effect.
  SetWindowTextW(back_, L"Back to the Security Status");
  texts_.LoadForm(mode == FrameMode::Download ? L"Update Download" : L"Submit File", panel_);
}

void TDownloadFrame::SetBackCaption(const std::wstring& caption) { SetWindowTextW(back_, caption.c_str()); }

void TDownloadFrame::Start() {
  cancelled_ = false;
  total_ = 0;
  maximum_ = 0;
  position_ = 0;
  submitFlags_ = 0;
  restartNeeded_ = false;
  SendMessageW(progress_, PBM_SETPOS, 0, 0);
  // In download mode the caption stays empty until the first call to Receive writes it.
  SetWindowTextW(progressCaption_, mode_ == FrameMode::Submit ? Text(L"msgPostProgress").c_str() : L"");
  ShowWindow(progressPanel_, SW_SHOW);
  ShowWindow(progress_, SW_SHOW);
  ShowWindow(progressCaption_, SW_SHOW);
  ShowWindow(finished_, SW_HIDE);
  ShowWindow(cancel_, SW_SHOW);
  EnableWindow(cancel_, TRUE);
  ShowWindow(back_, SW_HIDE);
  // Cleared before the first AddLine, which leaves out the leading line break only when the box is
  // empty.
  if (status_) SetWindowTextW(status_, L"");
  AddLine(Text(L"msgDownloadingInformation"), true);
  AddLine(L"", false);
}

void TDownloadFrame::AddLine(const std::wstring& text, bool bold) {
  if (!status_) return;
  const int end = GetWindowTextLengthW(status_);
  SendMessageW(status_, EM_SETSEL, end, end);
  // The format is set on the empty selection at the end, so it applies to the text inserted next.
  // It is sent for plain lines too; otherwise they would take on the bold of the line before.
  CHARFORMAT2W format{};
  format.cbSize = sizeof(format);
  format.dwMask = CFM_BOLD;
  format.dwEffects = bold ? CFE_BOLD : 0;
  SendMessageW(status_, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  // The break goes before the text, not after it, so the line just added is the last one.
  // AppendToLine counts on this.
  const std::wstring line = (end > 0 ? L"\r\n" : L"") + text;
  SendMessageW(status_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
  SendMessageW(status_, WM_VSCROLL, SB_BOTTOM, 0);
}

// Adds text to the end of a status line counted from the last (1 = the last line).
void TDownloadFrame::AppendToLine(int fromEnd, const std::wstring& text) {
  if (!status_) return;
  const LRESULT lines = SendMessageW(status_, EM_GETLINECOUNT, 0, 0);
  const LRESULT line = lines - fromEnd;
  if (line < 0) return;
  const LRESULT start = SendMessageW(status_, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
  if (start < 0) return;
  // EM_LINELENGTH takes a character position, not a line number, hence the start found by
  // EM_LINEINDEX.
  const LRESULT end = start + SendMessageW(status_, EM_LINELENGTH, static_cast<WPARAM>(start), 0);
  SendMessageW(status_, EM_SETSEL, end, end);
  SendMessageW(status_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void TDownloadFrame::SetPosition(long long position) {
  // Kept even while the maximum is unknown; code 2 calls this method again to place the bar once
  // the maximum arrives.
  position_ = position;
  if (maximum_ > 0) {
    // Multiplying before the integer division keeps the fraction: 1,536,000 of 4,096,000 bytes
    // gives step 3750 of 10000. Only the bar step is limited to the range; position_ itself is
    // not.
    const long long step = std::min<long long>(kBarSteps, position_ * kBarSteps / maximum_);
    SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(std::max<long long>(0, step)), 0);
  }
}

void TDownloadFrame::ShowProgressCaption() {
  const std::wstring format = Text(L"msgDonwloadingProgress");
  std::wstring caption;
  if (maximum_ <= 0) {
    // With no known maximum the caption reads 0 KB, 100% of 0 KB, which also avoids a division by
    // zero.
    caption = FormatProgress(format, 0, 100, 0);
  } else {
    // Bytes become KB, rounded to the nearest: 1,536,000 of 4,096,000 gives 1500 KB, 38% (from
    // 37.5) and 4000 KB.
    caption = FormatProgress(format, std::llround(position_ / 1024.0),
                             std::llround(static_cast<double>(position_) * 100.0 / static_cast<double>(maximum_)),
                             std::llround(maximum_ / 1024.0));
  }
  SetWindowTextW(progressCaption_, caption.c_str());
}

// The server's answer to one uploaded file (empty when none came), shown after its name.
void TDownloadFrame::RecordUploadAnswer(const std::wstring& item, const std::wstring& answer) {
  uploadUnanswered_ = false;
  if (operation_ == 0 || operation_ == 1) {
    submitFlags_ = answer.find(L"status=0") == std::wstring::npos ? kRulesUploadFailed : 0;
    const wchar_t* key = answer.find(L"status=0") != std::wstring::npos   ? L"msgStatusOk"
                         : answer.find(L"status=1") != std::wstring::npos ? L"msgParametersError"
                         : answer.find(L"status=2") != std::wstring::npos ? L"msgAuthenticationError"
                                                                          : L"msgServerError";
    AppendToLine(2, L"..." + Text(key));
  } else if (answer.find(L"status=1") != std::wstring::npos) {
    if (actions_.markSubmitted) actions_.markSubmitted(static_cast<int>(Number(item)));
    submitFlags_ |= kFileSubmitted;
    AppendToLine(2, L"..." + Text(L"msgStatusOk"));
  } else {
    submitFlags_ |= kFileSubmitFailed;
    AppendToLine(2, L"..." + Text(L"msgServerError"));
  }
}

int TDownloadFrame::Receive(int code, const std::wstring& text) {
  const std::vector<std::wstring> p = Parts(text);
  bool finishedText = false;
  try {
    switch (code) {
      case 1:
      case 11:
        if (maximum_ > 0) SetPosition(total_ + Number(p[0]));
        break;
      case 2:
        maximum_ = std::max<long long>(0, Number(p[0]));
        SetPosition(position_);
        break;
      case 3:
        AddLine(Text(L"msgDownloading") + L" " + p[0] + L"...", true);
        AddLine(p[1], false);
        AddLine(L"", false);
        break;
      case 4:
        total_ += Number(p[0]);
        SetPosition(total_);
        break;
      case 5:
        total_ = 0;
        SetPosition(maximum_);
        finishedText = true;
        break;
      case 6:
        if (actions_.news) actions_.news(p[0]);
        break;
      case 7:
        restartNeeded_ = true;  // the notice with its restart link is for Windows 9x only
        break;
      case 8:
        if (ui::ShowMessageBox(GetAncestor(panel_, GA_ROOT), ui::kMessageBoxYesNo, Text(L"msgDataError")) == 1) {
          OpenWithShell(WebLink(RedirectAddress(), ui::StoredLanguageCode(), L"dataerror", L""));
        }
        break;
      case 9:
        // The library ends an upload that got no answer without a word about that file: it failed.
        if (uploadUnanswered_) RecordUploadAnswer(L"", L"");
        try {
          result_ = static_cast<int>(Number(p[0]));
        } catch (...) {
          result_ = -1;
        }
        if (operation_ == 0 || operation_ == 2) Finish(result_);
        break;
      case 12:
        RecordUploadAnswer(p[0], p[1]);
        break;
      case 13:
        uploadUnanswered_ = true;
        AddLine(Text(L"msgDownloading") + L"...", true);
        if ((operation_ == 2 || operation_ == 3) && actions_.itemName) {
          AddLine(actions_.itemName(static_cast<int>(Number(p[0]))), false);
        }
        if (operation_ == 1) AddLine(Text(L"msgSendingRules"), false);
        AddLine(L"", false);
        break;
      case 14:
        if (actions_.restartProgram) actions_.restartProgram(p[0]);
        break;
      default:
        break;
    }
  } catch (...) {
    // A text that is not the number the code carries: this call is ignored.
  }
  if (code != 9) {
    ShowProgressCaption();
    if (finishedText) {
      SetWindowTextW(progressCaption_, (WindowText(progressCaption_) + L" " + Text(L"msgFinished")).c_str());
    }
  }
  return cancelled_ ? 1 : 0;
}

void TDownloadFrame::Finish(int result) {
  std::wstring closing;
  if (cancelled_) {
    closing = Text(L"msgUpdateTerminated");
  } else if (result < 0) {
    closing = Text(L"msgConnectionError");
  } else {
    if (result == 0 && mode_ == FrameMode::Download) AddLine(Text(L"msgNoUpdatesAvailable"), true);
    if (submitFlags_ == 0) store::WriteSetting(L"LastUpdated", L"|" + std::to_wstring(LocalUnixNow()) + L"|");
    closing = Text((submitFlags_ & kFileSubmitFailed) ? L"msgNotAllFilesSubmitted" : L"msgUpdateCompleted");
  }
  submitFlags_ = 0;
  SetWindowTextW(finished_, closing.c_str());
  ShowWindow(finished_, SW_SHOW);
  ShowWindow(progressPanel_, SW_HIDE);
  ShowWindow(progress_, SW_HIDE);
  ShowWindow(progressCaption_, SW_HIDE);
  ShowWindow(cancel_, SW_HIDE);
  // A frame without a way back (the wizard's) goes on with a button of its owner instead.
  if (actions_.back) ShowWindow(back_, SW_SHOW);
}

bool TDownloadFrame::OnCommand(int id, int code) {
  if (id == kIdCancel && code == BN_CLICKED) {
    // Nothing is stopped here: the caller learns of it from the next return of Receive. The button
    // is disabled until Start enables it again.
    cancelled_ = true;
    EnableWindow(cancel_, FALSE);
    return true;
  }
  if (id == kIdBack && code == BN_CLICKED) {
    if (actions_.back) actions_.back();
    return true;
  }
  return false;
}

}  // namespace dw::console
