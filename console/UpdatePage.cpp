// The console's update page; see UpdatePage.h.
#include "UpdatePage.h"

#include <shellapi.h>

#include <atomic>

#include "ConsoleValues.h"
#include "FileSystem.h"
#include "GuardMessages.h"
#include "Handle.h"
#include "ProductStore.h"
#include "ProgramFolder.h"
#include "RulesHelper.h"
#include "UpdateBinding.h"
#include "UpdateRequest.h"

namespace dw::console {
namespace {

// The window the bridge carries handler calls to; null once the page is gone.
std::atomic<HWND> bridgeWindow{nullptr};
// Cancel as the frame last showed it, for the progress calls the bridge answers by itself.
std::atomic<bool> cancelPressed{false};
std::atomic<ULONGLONG> progressShownAt{0};
// Transfer progress comes with every block received; the window is told at most this often (the
// counts are totals, so a later call carries what the skipped ones said).
constexpr ULONGLONG kProgressIntervalMs = 50;

constexpr DWORD kGuardCloseLimitMs = 5000;

bool GuardRuns() {
  const ScopedHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, guard::kGuardMutex));
  return mutex.Get() != nullptr;
}

bool HasToken(const std::wstring& value, const wchar_t* token) { return value.find(token) != std::wstring::npos; }

}  // namespace

TUpdatePage::TUpdatePage(HWND window, ControlPlace place, ui::TLanguage& language, std::wstring programFolder,
                         const WorkingFolders& folders, UpdatePageActions actions)
    : window_(window),
      language_(language),
      programFolder_(std::move(programFolder)),
      actions_(std::move(actions)),
      frame_(window, place, programFolder_,
             FrameActions{actions_.back,
                          [this](int item) {
                            if (actions_.markSubmitted) actions_.markSubmitted(item);
                          },
                          [this](int item) { return actions_.itemName ? actions_.itemName(item) : std::wstring(); },
                          [this](const std::wstring& message) { ShowNews(message); },
                          [this](const std::wstring& program) { RestartProgram(program); }}) {
  ShowWindow(frame_.Panel(), SW_HIDE);
  bridgeWindow = window_;
  const update::Exports& api = TUpdateBinding::Instance().Api();
  if (api.SetUpdateLog) api.SetUpdateLog((folders.logs + L"vantrel.db3").c_str(), 1);
}

TUpdatePage::~TUpdatePage() { bridgeWindow = nullptr; }

bool TUpdatePage::OnCommand(int id, int code) {
  if (!frame_.OnCommand(id, code)) return false;
  cancelPressed = frame_.Cancelled();
  return true;
}

// On the library's worker thread: the call waits until the main thread has shown it.
int32_t WINAPI TUpdatePage::Handler(int32_t code, const wchar_t* text) {
  try {
    const HWND window = bridgeWindow.load();
    if (!window) return 0;
    if (code == 1 || code == 11) {
      const ULONGLONG now = GetTickCount64();
      if (now - progressShownAt.load() < kProgressIntervalMs) return cancelPressed ? 1 : 0;
      progressShownAt = now;
    }
    const std::wstring copy = text ? text : L"";
    return static_cast<int32_t>(SendMessageW(window, kMsgUpdateCall, static_cast<WPARAM>(code),
                                             reinterpret_cast<LPARAM>(&copy)));
  } catch (...) {
    return 0;
  }
}

void TUpdatePage::UpdateNow() {
  if (running_) return;
  running_ = true;
  if (actions_.enableMenu) actions_.enableMenu(false);
  const std::wstring download = store::ReadSetting(L"Download");
  if (HasToken(download, L"ID_SUBMITFILES|") && actions_.submissionBeforeUpdate) {
    const std::wstring list = actions_.submissionBeforeUpdate();
    if (list.size() > 1) {
      operation_ = 3;
      frame_.SetMode(FrameMode::Submit, operation_);
      if (StartSubmission(list)) return;
    }
  }
  StartUpdate();
}

void TUpdatePage::SubmitFiles(const std::wstring& list) {
  if (running_) return;
  running_ = true;
  if (actions_.enableMenu) actions_.enableMenu(false);
  operation_ = 2;
  frame_.SetMode(FrameMode::Submit, operation_);
  frame_.SetBackCaption(language_.GetString(L"msgBackQuarantine"));
  if (!StartSubmission(list)) OnUpdateCall(9, L"-1");
}

bool TUpdatePage::StartSubmission(const std::wstring& list) {
  frame_.Start();
  cancelPressed = false;
  const update::Exports& api = TUpdateBinding::Instance().Api();
  if (!api.SetUpdateHandler || !api.ThPutSuspectFile) return false;
  api.SetUpdateHandler(&TUpdatePage::Handler);
  return api.ThPutSuspectFile(SubmissionAddress().c_str(), list.c_str()) != 0;
}

void TUpdatePage::StartUpdate() {
  operation_ = 0;
  frame_.SetMode(FrameMode::Download, operation_);
  frame_.Start();
  cancelPressed = false;
  const TUpdateBinding& binding = TUpdateBinding::Instance();
  const update::Exports& api = binding.Api();
  const std::wstring download = store::ReadSetting(L"Download");
  UpdateQuery query;
  if (api.GetAccount) {
    update::AccountRecord account{};
    if (api.GetAccount(&account)) {
      query.user = binding.Take(account.User);
      query.code = binding.Take(account.Code);
    }
  }
  query.language = ui::StoredLanguageCode();
  query.betas = HasToken(download, L"|ID_BETAS|");
  const std::string found = TakeFoundMalware(programFolder_);
  if (!found.empty() && HasToken(download, L"|ID_SUBMITNAMES|")) query.foundMalware = FormEncode(found);
  const std::wstring url = UpdateRequestUrl(UpdateServerAddress(), query);

  // Files of the running console are replaced by moving them aside: it cannot close itself.
  std::wstring replaceList = UpperPath(ui::ProgramFile());
  if (GetModuleHandleW(L"vtframe.dll")) replaceList += L";" + UpperPath(programFolder_ + L"VTFRAME.DLL");
  bool started = false;
  if (api.SetReplaceList && api.SetUpdateHandler && api.ThGetCustomUpdate) {
    api.SetReplaceList(replaceList.c_str());
    api.SetUpdateHandler(&TUpdatePage::Handler);
    started = api.ThGetCustomUpdate(url.c_str(), HasToken(download, L"ID_HELP") ? 1 : 0,
                                    HasToken(download, L"ID_LANGUAGES") ? 1 : 0) != 0;
  }
  if (!started) OnUpdateCall(9, L"-1");
}

LRESULT TUpdatePage::OnUpdateCall(int code, const std::wstring& text) {
  if (code == 27) return CloseGuard(text);
  const int reply = frame_.Receive(code, text);
  if (code == 9) Ended(frame_.LastResult());
  return reply;
}

void TUpdatePage::Ended(int result) {
  if (operation_ == 3) {
    // The delivery before the update has ended: the update itself follows.
    StartUpdate();
    return;
  }
  running_ = false;
  if (actions_.finished) actions_.finished(operation_, result);
}

// The library replaces a file of the running guard: the guard is asked to close (as the service
// would ask it), and the answer says whether it did.
int TUpdatePage::CloseGuard(const std::wstring& program) {
  if (_wcsicmp(FileNameOf(program).c_str(), L"VTDWSENTRY.EXE") != 0 || !GuardRuns()) return 0;
  const HWND guard = FindWindowW(guard::kGuardWindowClass, nullptr);
  if (!guard) return 0;
  PostMessageW(guard, guard::kMsgCloseGuard, 0, 0);
  const ULONGLONG start = GetTickCount64();
  while (GuardRuns() && GetTickCount64() - start < kGuardCloseLimitMs) Sleep(50);
  return GuardRuns() ? 0 : 1;
}

// A program the update closed starts again, minimised and without taking the focus.
void TUpdatePage::RestartProgram(const std::wstring& program) const {
  if (program.empty() || GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  const std::wstring quoted = L"\"" + program + L"\"";
  const size_t slash = program.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? std::wstring() : program.substr(0, slash);
  ShellExecuteW(nullptr, L"open", quoted.c_str(), nullptr, folder.empty() ? nullptr : folder.c_str(),
                SW_SHOWMINNOACTIVE);
}

void TUpdatePage::ShowNews(const std::wstring& message) {
  const std::wstring infoBox = store::ReadSetting(L"InfoBox");
  if (!HasToken(infoBox, L"ID_NEWS")) return;
  const std::vector<std::wstring> shown = BarFields(store::ReadSetting(L"News"));
  if (!shown.empty() && shown[0] == message) return;  // the same news once
  store::WriteSetting(L"News", L"|" + message + L"|");
  const std::vector<std::wstring> fields = BarFields(infoBox);
  int timeOut = 0;
  try {
    timeOut = fields.empty() ? 0 : std::stoi(fields[0]);
  } catch (...) {
    timeOut = 0;
  }
  ShowNotice(frame_.Text(L"msgNews"), message, timeOut);
}

// One notice at a time: one that comes while another shows waits for it (a later one replaces it).
void TUpdatePage::ShowNotice(const std::wstring& title, const std::wstring& message, int timeOut) {
  if (infoBox_ && infoBox_->Showing()) {
    pendingNotice_ = std::make_unique<Notice>(Notice{title, message, timeOut});
    return;
  }
  infoBox_ = std::make_unique<ui::TInfoBox>();
  infoBox_->Title = title;
  infoBox_->Message = message;
  infoBox_->RightTag = frame_.Text(L"msgClose");
  infoBox_->TimeOut = timeOut;
  infoBox_->OnRightTag = [this] { infoBox_->Hide(); };
  infoBox_->OnFormClose = [this] { PostMessageW(window_, kMsgPendingNotice, 0, 0); };
  infoBox_->Show();
}

void TUpdatePage::ShowPendingNotice() {
  if (!pendingNotice_ || (infoBox_ && infoBox_->Showing())) return;
  const Notice notice = *pendingNotice_;
  pendingNotice_.reset();
  ShowNotice(notice.title, notice.message, notice.timeOut);
}

}  // namespace dw::console
