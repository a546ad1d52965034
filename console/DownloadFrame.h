// The downloading frame of the console's update page: the status lines, the progress bar with its
// caption and the closing line of an update ("DOWNLOAD" mode) or of a file submission ("SUBMIT"
// mode), fed with the update library's handler codes on the main thread.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "ChildControl.h"
#include "Language.h"

namespace dw::console {

enum class FrameMode { Download, Submit };

// A progress text of the language with its three numbers: each "%d" takes the next, "%%" is a
// percent sign, anything else stays as written (the text is never used as a printf format).
std::wstring FormatProgress(const std::wstring& format, long long first, long long second, long long third);

// Bits of the submission flags.
inline constexpr int kRulesUploadFailed = 1;
inline constexpr int kFileSubmitted = 2;
inline constexpr int kFileSubmitFailed = 4;

struct FrameActions {
  std::function<void()> back;                 // the back link; none: the link never shows
  std::function<void(int item)> markSubmitted;  // quarantine item sent (code 12 in the submit modes)
  std::function<std::wstring(int item)> itemName;  // the file name of quarantine item `item`
  std::function<void(const std::wstring& message)> news;  // code 6
  std::function<void(const std::wstring& program)> restartProgram;  // code 14
};

class TDownloadFrame {
 public:
  TDownloadFrame(HWND parent, ControlPlace place, std::wstring programFolder, FrameActions actions);

  HWND Panel() const { return panel_; }
  // The texts of the mode: the language file's section "Update Download" or "Submit File".
  void SetMode(FrameMode mode, int operation);
  void SetBackCaption(const std::wstring& caption);
  // A run begins: bar and caption reset, Cancel shown, the first status line.
  void Start();
  // One handler call; the answer is the cancel flag (1 after Cancel was pressed).
  int Receive(int code, const std::wstring& text);
  // The run's end: the closing line, and LastUpdated when nothing failed. The library's result.
  void Finish(int result);
  bool Cancelled() const { return cancelled_; }
  // The library's result as the last code 9 gave it; -1 when it was not a number.
  int LastResult() const { return result_; }
  bool RestartNeeded() const { return restartNeeded_; }
  std::wstring Text(const wchar_t* key) const { return texts_.GetString(key); }
  bool OnCommand(int id, int code);

 private:
  void AddLine(const std::wstring& text, bool bold);
  void AppendToLine(int fromEnd, const std::wstring& text);
  void ShowProgressCaption();
  void SetPosition(long long position);
  void RecordUploadAnswer(const std::wstring& item, const std::wstring& answer);

  HWND panel_ = nullptr;
  ui::TLanguage texts_;
  FrameActions actions_;
  FrameMode mode_ = FrameMode::Download;
  int operation_ = 0;  // 0 update, 1 rules upload, 2 submission of selected files, 3 submission before an update
  HWND title_ = nullptr;
  HWND description_ = nullptr;
  HWND status_ = nullptr;
  HWND progressPanel_ = nullptr;
  HWND progress_ = nullptr;
  HWND progressCaption_ = nullptr;
  HWND finished_ = nullptr;
  HWND cancel_ = nullptr;
  HWND back_ = nullptr;
  bool cancelled_ = false;
  bool restartNeeded_ = false;
  long long total_ = 0;
  long long maximum_ = 0;  // 0: no range yet
  long long position_ = 0;
  int submitFlags_ = 0;
  // A file's upload has started and the server's answer has not come.
  bool uploadUnanswered_ = false;
  int result_ = -1;
};

}  // namespace dw::console
