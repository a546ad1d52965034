// The guard's answers to interception questions; see Decisions.h.
#include "Decisions.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "BehaviorEvents.h"
#include "FileSystem.h"
#include "GuardLibraries.h"
#include "Handle.h"
#include "MessageBox.h"
#include "OsUnit.h"

namespace dw::guard {

namespace {

constexpr BYTE kEventDialer = 1;
constexpr BYTE kEventOpenProcess = 253;
constexpr wchar_t kInfectionName[] = L"Possible dialer";

// One alert at a time: every other question waits here (and, with the core's single handler
// thread, every other hooked process that asks waits for its answer meanwhile).
std::mutex& AlertLock() {
  static std::mutex lock;
  return lock;
}

std::mutex& SettingsLock() {
  static std::mutex lock;
  return lock;
}
AlertPresenter& Presenter() {
  static AlertPresenter presenter;
  return presenter;
}
TextSource& Texts() {
  static TextSource texts;
  return texts;
}
std::atomic<HWND> openAlert{nullptr};
std::atomic<bool> alertsEnded{false};

std::wstring Text(const wchar_t* key) {
  TextSource texts;
  {
    std::lock_guard guard(SettingsLock());
    texts = Texts();
  }
  return texts ? texts(key) : std::wstring();
}

AlertChoice Ask(const AlertRequest& request) {
  std::lock_guard alert(AlertLock());
  if (alertsEnded.load()) return AlertChoice::None;
  AlertPresenter presenter;
  {
    std::lock_guard guard(SettingsLock());
    presenter = Presenter();
  }
  return presenter ? presenter(request) : AlertChoice::None;
}

// The executable of the process in its long form. The service knows it best; when it cannot
// answer, the guard looks the process up itself, so that a rule is never read or stored for an
// unknown program.
std::wstring ProcessPath(DWORD processId) {
  // The service names the processes whose questions it relays (it may open what the guard cannot);
  // a guard that hosts the core itself looks the process up on its own rather than trying, on
  // every question, a service that is not there.
  std::wstring path;
  if (InterceptionLibrary::Instance().FromFramework()) path = FrameworkLibrary::Instance().ProcessFilename(processId);
  if (path.empty()) path = GetProcessFilename(processId);
  // Only a short (8.3) name, which the system makes with a tilde, has a longer form; asking for
  // it walks every folder of the path, which is slow enough to delay the alert.
  if (path.find(L'~') == std::wstring::npos) return path;
  return LongPath(path);
}

struct QuarantineJob {
  DWORD processId;
  std::wstring path;
  std::wstring infectionName;
};

DWORD WINAPI QuarantineThread(void* parameter) {
  std::unique_ptr<QuarantineJob> job(static_cast<QuarantineJob*>(parameter));
  try {
    // The file can be moved only once the program that runs it has ended.
    ScopedHandle process(job->processId != 0 ? OpenProcess(SYNCHRONIZE, FALSE, job->processId) : nullptr);
    if (process) {
      WaitForSingleObject(process.Get(), INFINITE);
    } else {
      Sleep(1000);
    }
    EngineLibrary::Instance().RemoveInfection(job->path, job->infectionName);
  } catch (...) {
  }
  return 0;
}

void StartQuarantine(DWORD processId, const std::wstring& path) {
  auto job = std::make_unique<QuarantineJob>(QuarantineJob{processId, path, kInfectionName});
  ScopedHandle thread(CreateThread(nullptr, 0, &QuarantineThread, job.get(), 0, nullptr));
  if (thread) job.release();  // the thread owns it now
}

uint8_t DenyAnswer(DWORD processId) { return processId != 0 ? kAnswerDenyAndEnd : kAnswerDeny; }

constexpr wchar_t kRuleNotSavedKey[] = L"msgRuleNotSaved";
constexpr wchar_t kRuleNotSavedDefault[] =
    L"Your choice for this program could not be stored as a rule, so DialWard will ask again the next time it "
    L"tries to dial:\n%s";

StoreFailureNotice& FailureNotice() {
  static StoreFailureNotice notice;
  return notice;
}

// The user is told on a thread of its own: the program that asked gets its answer at once.
DWORD WINAPI ShowRuleNotSaved(void* parameter) {
  std::unique_ptr<std::wstring> text(static_cast<std::wstring*>(parameter));
  try {
    ui::ShowMessageBox(nullptr, 0, *text, L"DialWard", false);
  } catch (...) {
  }
  return 0;
}

void ShowRuleNotSavedBox(const std::wstring& path) {
  std::wstring text = Text(kRuleNotSavedKey);
  if (text.empty()) text = kRuleNotSavedDefault;
  const size_t at = text.find(L"%s");
  if (at != std::wstring::npos) text.replace(at, 2, path);
  auto owned = std::make_unique<std::wstring>(std::move(text));
  ScopedHandle thread(CreateThread(nullptr, 0, &ShowRuleNotSaved, owned.get(), 0, nullptr));
  if (thread) owned.release();  // the thread owns it now
}

void TellRuleNotSaved(const std::wstring& path) {
  StoreFailureNotice notice;
  {
    std::lock_guard guard(SettingsLock());
    notice = FailureNotice();
  }
  if (notice) {
    notice(path);
  } else {
    ShowRuleNotSavedBox(path);
  }
}

// "Always allow" and "Always deny": the rule as the user chose it, stored; the user hears of a rule
// the store did not take.
void StoreMode(TBehaviorRule& rule, int mode) {
  rule.SetMode(mode);
  if (!rule.SaveRule()) TellRuleNotSaved(rule.Path);
}

}  // namespace

void SetStoreFailureNotice(StoreFailureNotice notice) {
  std::lock_guard guard(SettingsLock());
  FailureNotice() = std::move(notice);
}

void SetAlertPresenter(AlertPresenter presenter) {
  std::lock_guard guard(SettingsLock());
  Presenter() = std::move(presenter);
}

void SetTextSource(TextSource source) {
  std::lock_guard guard(SettingsLock());
  Texts() = std::move(source);
}

const wchar_t* DiagnosisKey(int32_t category) {
  switch (category) {
    case 1: return L"msgRASDialer";
    case 2: return L"msgTAPIDialer";
    case 3: return L"msgCAPIDialer";
    case 10: return L"msgCompanyDialer";
    case 100: return L"msgDialer";
    default: return nullptr;
  }
}

uint8_t ApplyChoice(AlertChoice choice, DWORD processId, TBehaviorRule& rule, const std::wstring& filePath) {
  // A rule is stored only for a known program: a rule under an empty name would decide for every
  // process whose path cannot be found.
  // A choice that stores first picks up what others changed while the alert was open.
  const bool canStore = !rule.Path.empty();
  switch (choice) {
    case AlertChoice::Allow:
      return kAnswerAllow;
    case AlertChoice::AlwaysAllow:
      if (canStore) {
        rule.ReloadRule();
        StoreMode(rule, kRuleExclude);
      }
      return kAnswerAllow;
    case AlertChoice::Deny:
      return DenyAnswer(processId);
    case AlertChoice::AlwaysDeny:
      // The dialing process ends as with "Deny"; the stored rule then denies later dials unasked.
      if (canStore) {
        rule.ReloadRule();
        StoreMode(rule, kRuleInclude);
      }
      return DenyAnswer(processId);
    case AlertChoice::Quarantine:
      if (!filePath.empty()) StartQuarantine(processId, filePath);
      return DenyAnswer(processId);
    case AlertChoice::None:
      break;
  }
  return kAnswerDeny;
}

int32_t WINAPI BehaviorCallback(BYTE event, DWORD processId, int32_t, int32_t) {
  try {
    TBehaviorRule rule(false);
    const std::wstring path = ProcessPath(processId);
    rule.LoadRule(path);
    if (event == kEventOpenProcess) {
      // The guard's own programs may not be ended or written into by others.
      const std::wstring ownFolder = UpperPath(ModuleFolderOf(reinterpret_cast<const void*>(&BehaviorCallback)));
      return !ownFolder.empty() && rule.Path.find(ownFolder) != std::wstring::npos ? kAnswerDeny : kAnswerAllow;
    }
    if (event != kEventDialer) return kAnswerAllow;
    if (rule.Mode == kRuleExclude) return kAnswerAllow;
    // A stored "Always deny" fails the dial (0) and lets the program go on: only the user's choice
    // in an alert ends the dialing process.
    if (rule.Mode == kRuleInclude) return kAnswerDeny;

    const AlertChoice choice = Ask({rule.Path, Text(L"msgDialer"), Text(L"msgID_DIALERMemo")});
    const auto answer = ApplyChoice(choice, processId, rule, path);
    return answer;
  } catch (...) {
    return event == kEventDialer ? kAnswerDeny : kAnswerAllow;
  }
}

int32_t WINAPI OnExecCallback(const wchar_t* programPath) {
  try {
    const std::wstring path = programPath != nullptr ? programPath : L"";
    TBehaviorRule rule(false);
    rule.LoadRule(path);
    if (rule.Mode == kRuleExclude) return kAnswerAllow;
    if (rule.Mode == kRuleInclude) return kAnswerDeny;
    const wchar_t* diagnosis = DiagnosisKey(EngineLibrary::Instance().DialerFileScan(path));
    if (diagnosis == nullptr) return kAnswerAllow;

    const AlertChoice choice = Ask({path, Text(diagnosis), Text(L"msgID_DIALERMemo")});
    return ApplyChoice(choice, 0, rule, path);
  } catch (...) {
    return kAnswerAllow;
  }
}

void SetOpenAlert(HWND alert) { openAlert.store(alert); }

bool AlertsEnded() { return alertsEnded.load(); }

void EndAlerts() {
  alertsEnded.store(true);
  const HWND alert = openAlert.load();
  if (alert != nullptr) PostMessageW(alert, WM_CLOSE, 0, 0);
}

}  // namespace dw::guard
