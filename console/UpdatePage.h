// The console's update page: starts updates and file submissions in the update library, carries
// the library's handler calls from its worker thread to the main thread (the worker waits, so the
// library sees Cancel in the answer), shows them in the downloading frame, and shows news in the
// sliding info box.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChildControl.h"
#include "DownloadFrame.h"
#include "InfoBox.h"
#include "Language.h"
#include "WorkingFolders.h"

namespace dw::console {

// Sent by the handler bridge to the main window: wParam the code, lParam the text; the answer is
// the library's reply.
inline constexpr UINT kMsgUpdateCall = WM_APP + 50;
// Posted when the info box has gone: a notice that waited shows now.
inline constexpr UINT kMsgPendingNotice = WM_APP + 51;

struct UpdatePageActions {
  std::function<void(bool)> enableMenu;
  std::function<void()> back;                       // the frame's back link; none: no link
  std::function<void(int operation, int result)> finished;  // after code 9 was shown
  std::function<void(int item)> markSubmitted;
  std::function<std::wstring(int item)> itemName;
  // Eligible files packed, "|" when none; without it an update starts at once.
  std::function<std::wstring()> submissionBeforeUpdate;
};

class TUpdatePage {
 public:
  TUpdatePage(HWND window, ControlPlace place, ui::TLanguage& language, std::wstring programFolder,
              const WorkingFolders& folders, UpdatePageActions actions);
  ~TUpdatePage();

  HWND Panel() const { return frame_.Panel(); }
  bool Running() const { return running_; }
  // "Update Now": the eligible quarantined files first when the user allows their delivery.
  void UpdateNow();
  // Sends the packed files of the Quarantine page; the back link returns there.
  void SubmitFiles(const std::wstring& list);
  // A handler call carried to the main thread.
  LRESULT OnUpdateCall(int code, const std::wstring& text);
  bool OnCommand(int id, int code);
  void ShowPendingNotice();

 private:
  static int32_t WINAPI Handler(int32_t code, const wchar_t* text);
  void StartUpdate();
  bool StartSubmission(const std::wstring& list);
  void Ended(int result);
  int CloseGuard(const std::wstring& program);
  void RestartProgram(const std::wstring& program) const;
  void ShowNews(const std::wstring& message);
  void ShowNotice(const std::wstring& title, const std::wstring& message, int timeOut);

  HWND window_;
  ui::TLanguage& language_;
  std::wstring programFolder_;
  UpdatePageActions actions_;
  TDownloadFrame frame_;
  int operation_ = 0;  // 0 update, 2 submission of selected files, 3 submission before an update
  bool running_ = false;
  std::unique_ptr<ui::TInfoBox> infoBox_;
  struct Notice {
    std::wstring title, message;
    int timeOut = 0;
  };
  std::unique_ptr<Notice> pendingNotice_;
};

}  // namespace dw::console
