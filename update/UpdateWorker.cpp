// The update library's worker; see UpdateWorker.h.
#include "UpdateWorker.h"

#include <vector>

#include "BehaviorEvents.h"
#include "ConnectionValue.h"
#include "FileSystem.h"
#include "FileText.h"
#include "LibraryState.h"
#include "UpdateIni.h"
#include "UpdatePass.h"

namespace dw::update {
namespace {

// Runs one library operation on a thread of its own and publishes the outcome as text. Start
// registers the worker in TLibraryState and launches Thread, which takes over the worker's
// reference to itself and calls Run. Run connects, sends a crash report if the settings allow it,
// lets Perform choose the branch for the operation, and stores the result before it releases the
// semaphore that waiters use. terminated_ is the shared stop flag: Terminate and a handler reply
// of 1 set it, and the connection's progress callback, the upload loop and the update pass watch
// it.
constexpr int kCodeProgress = 1;
constexpr int kCodeFinished = 9;
constexpr int kCodeStarted = 10;
constexpr size_t kMaxTextAnswer = 16 * 1024 * 1024;
constexpr size_t kMaxPolicyBytes = 64 * 1024;

// Where the update server answers the connection test, and where crash reports go, unless the
// installation names a server of its own ("Corporate", "ServerURL").
constexpr wchar_t kDefaultTestUrl[] = L"http://update.vantrel.example/test.aspx";
constexpr wchar_t kCrashReportUrl[] = L"http://crash.vantrel.example:80/report.aspx";

struct Right {
  const wchar_t* Section;
  const wchar_t* Key;
  const wchar_t* Id;
};
// The ids do not follow the key names from the ninth row on; the table is the mapping.
constexpr Right kRights[] = {
    {L"Execution rights", L"SecurityCenter", L"ID_EXEC_SC"},
    {L"Execution rights", L"Scanner", L"ID_EXEC_S"},
    {L"Execution rights", L"Sweepline", L"ID_EXEC_SL"},
    {L"Execution rights", L"CommandLineScanner", L"ID_EXEC_CLS"},
    {L"Execution rights", L"ShutDownGuard", L"ID_CLOSE_GUARD"},
    {L"Protection Components", L"OnExecutionScan", L"ID_START_OES"},
    {L"Protection Components", L"MalwareIDS", L"ID_START_IDS"},
    {L"Protection Components", L"ScheduledScans", L"ID_START_AR"},
    {L"Protection Components", L"AutoUpdate", L"ID_START_SS"},
    {L"Detection Handling", L"Delete", L"ID_START_AU"},
    {L"Detection Handling", L"Quarantine", L"ID_EDIT_QO"},
    {L"Detection Handling", L"Restore", L"ID_EDIT_GS"},
    {L"Suite Settings", L"GuardSettings", L"ID_EDIT_AR"},
    {L"Suite Settings", L"ApplicationRules", L"ID_EDIT_CR"},
    {L"Suite Settings", L"CookieRules", L"ID_EDIT_SS"},
    {L"Suite Settings", L"ScheduledScans", L"ID_EDIT_AU"},
    {L"Suite Settings", L"ChangeLanguage", L"ID_EDIT_LANG"},
};

// The first call measures, the second converts. The explicit byte count means no terminator is
// counted. Zero bytes return early because the API treats a length of 0 as an error; a failed
// conversion gives an empty text.
std::wstring FromAnsi(const std::string& bytes) {
  if (bytes.empty()) return {};
  const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(std::max(length, 0)), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
  return text;
}

std::wstring FirstField(std::wstring value) { return NextField(value); }

// Proxy set-up ends at a port that is no number: the proxy is then used without a port.
ProxySettings StoredProxy(TSettingsStore& settings) {
  ProxySettings proxy;
  const ConnectionValue connection = ParseConnection(settings.Read(Store::Settings, L"Connection"));
  if (!connection.UseProxy) return proxy;
  proxy.Use = true;
  proxy.Host = connection.Host;
  if (!connection.Port) return proxy;
  proxy.Port = *connection.Port;
  if (connection.Authenticate) {
    proxy.Authenticate = true;
    proxy.User = connection.User;
    proxy.Password = connection.Password;
  }
  return proxy;
}

// A stored ServerURL's first field followed by `query`, when the installation uses its own server.
std::wstring OwnServer(TSettingsStore& settings, const wchar_t* query) {
  if (UpperText(settings.Read(Store::Settings, L"Corporate")).find(L"|YES|") == std::wstring::npos) return {};
  const std::wstring server = FirstField(settings.Read(Store::Settings, L"ServerURL"));
  // An empty server stays empty without the query, because callers test for empty to choose what
  // to do instead.
  return server.empty() ? server : server + query;
}

// Stores the server's clock minus the local one. Bytes that do not parse, or a time that is not
// positive, leave the stored delta as it was.
void ApplyServerTime(TSettingsStore& settings, const std::string& bytes) {
  const auto ini = IniText::Parse(bytes, kMaxUpdateIniBytes);
  const auto serverTime = ini ? ini->Number(L"General", L"ServerTime") : std::nullopt;
  if (serverTime && *serverTime > 0) {
    settings.Write(Store::Settings, L"TimeDelta", L"|" + std::to_wstring(*serverTime - LocalUnixNow()) + L"|");
  }
}

}  // namespace

// A newly created semaphore starts at 0, so a waiter blocks until a worker releases it, and its
// maximum of 1 keeps releases from piling up.
TUpdateWorker::TUpdateWorker(Operation operation, bool threaded)
    : operation_(operation),
      threaded_(threaded),
      semaphore_(CreateSemaphoreW(nullptr, 0, 1, TLibraryState::Instance().CompletionSemaphoreName().c_str())) {}

TUpdateWorker::~TUpdateWorker() = default;

std::shared_ptr<TUpdateWorker> TUpdateWorker::Start(Operation operation, bool threaded) {
  std::shared_ptr<TUpdateWorker> worker(new TUpdateWorker(operation, threaded));
  // The worker holds itself until Thread takes this reference over, so it survives a caller that
  // drops the returned pointer.
  worker->self_ = worker;
  // Registered before the thread exists: a quick Run clears the registration at its end, and
  // registering later would leave a finished worker behind.
  TLibraryState::Instance().SetWorker(worker);
  worker->thread_.Reset(CreateThread(nullptr, 0, &TUpdateWorker::Thread, worker.get(), 0, nullptr));
  if (!worker->thread_) {
    // No thread will take self_ over, so it is dropped here, and the semaphore is released below
    // so that no waiter hangs.
    worker->self_.reset();
    TLibraryState::Instance().SetWorker(nullptr);
    if (worker->semaphore_) ReleaseSemaphore(worker->semaphore_.Get(), 1, nullptr);
    return nullptr;
  }
  return worker;
}

DWORD WINAPI TUpdateWorker::Thread(void* context) {
  auto* worker = static_cast<TUpdateWorker*>(context);
  // Moving self_ out breaks the cycle; the local pointer keeps the worker alive until Run has
  // returned.
  const std::shared_ptr<TUpdateWorker> self = std::move(worker->self_);
  try {
    self->Run();
  } catch (...) {
  }
  return 0;
}

void TUpdateWorker::Run() {
  auto& state = TLibraryState::Instance();
  std::wstring result = L"-1";
  try {
    Report(kCodeStarted, std::wstring(L"started"));
    if (Connect()) {
      SendCrashReport();
      result = Perform();
    }
  } catch (...) {
    result = L"-1";
  }
  // Stored before the finish report and the semaphore, so whoever is told by either can already
  // read it.
  state.SetResult(result);
  if (threaded_) Report(kCodeFinished, result);
  connection_.reset();
  // Another worker may have been registered meanwhile, and its entry must stay.
  if (state.Worker().get() == this) state.SetWorker(nullptr);
  // Whoever waits for this worker goes on from here.
  if (semaphore_) ReleaseSemaphore(semaphore_.Get(), 1, nullptr);
}

int TUpdateWorker::Report(int code, const std::wstring* text) {
  const UpdateHandler handler = TLibraryState::Instance().Handler();
  // For these two codes the reply is an answer and not a stop request: they reach the handler even
  // while silenced, and a 1 does not end the work.
  const bool answerNeeded = code == 14 || code == 27;
  if (!handler || (silenced_ && !answerNeeded)) return 0;
  const int reply = handler(code, text ? text->c_str() : nullptr);
  if (reply == 1 && !answerNeeded) {
    terminated_ = true;
    if (code == kCodeProgress && connection_) connection_->Stop();
  }
  return reply;
}

bool TUpdateWorker::Connect() {
  auto& settings = TLibraryState::Instance().Settings();
  ConnectionSetting setting;
  setting.Proxy = StoredProxy(settings);
  setting.TestUrl = OwnServer(settings, L"?type=test");
  if (setting.TestUrl.empty()) setting.TestUrl = kDefaultTestUrl;
  setting.Log = TLibraryState::Instance().LogForWriting();
  // False tells the connection to give up: the handler replied 1 to this report, or a stop came
  // from elsewhere.
  setting.Progress = [this](uint64_t bytes) {
    return Report(kCodeProgress, std::to_wstring(bytes)) != 1 && !terminated_;
  };
  connection_ = std::make_unique<TUpdateConnection>(setting);
  return !terminated_ && connection_->Connect() && !terminated_;
}

void TUpdateWorker::Terminate() {
  terminated_ = true;
  if (connection_) connection_->Stop();
}

bool TUpdateWorker::WaitEnd(DWORD milliseconds) const {
  return !thread_ || WaitForSingleObject(thread_.Get(), milliseconds) == WAIT_OBJECT_0;
}

void TUpdateWorker::SendCrashReport() {
  auto& state = TLibraryState::Instance();
  if (state.Settings().Read(Store::Settings, L"Download").find(L"ID_SUBMITFILES") == std::wstring::npos) return;
  Upload(kCrashReportUrl, L"|" + state.ProgramFolder() + L"bugreport.txt|1|", 200);
}

// The list holds path and description pairs, "path|description|". base shifts the codes so that
// two uses can be told apart: the Upload operation reports 2, 13, 12, 4 and 11, a crash report
// 202, 213, 212, 204 and 211. The result is 1 however many files were sent.
int64_t TUpdateWorker::Upload(const std::wstring& url, const std::wstring& list, int base) {
  std::vector<std::pair<std::wstring, std::wstring>> files;
  for (std::wstring rest = list; !rest.empty();) {
    std::wstring path = NextField(rest);
    std::wstring description = NextField(rest);
    if (!path.empty()) files.emplace_back(std::move(path), std::move(description));
  }
  uint64_t total = 0;
  for (const auto& file : files) total += FileSizeOf(file.first);
  Report(base + 2, std::to_wstring(total));
  for (const auto& [path, description] : files) {
    if (terminated_ || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    if (Report(base + 13, description) == 1) break;
    const uint64_t size = FileSizeOf(path);
    const auto answer = connection_->Upload(url, path);
    if (!answer) break;
    Report(base + 12, description + L"|" + FromAnsi(*answer));
    Report(base + 4, std::to_wstring(size));
    DeleteFileW(path.c_str());
  }
  Report(base + 11, std::to_wstring(total));
  // Files passed over by a stop or a failed upload are deleted here as well.
  for (const auto& file : files) DeleteFileW(file.first.c_str());
  return 1;
}

// Answers "0" when there is no server, no file or no readable ini, an empty text when no right is
// granted, and otherwise the ids as "|ID_EXEC_SC|ID_EXEC_S|", which are also stored under the
// account.
std::wstring TUpdateWorker::Policy(const std::wstring& account, const std::wstring& url) {
  auto& state = TLibraryState::Instance();
  std::wstring base = url.empty() ? OwnServer(state.Settings(), L"?type=policy&username=") : url;
  if (base.empty()) return L"0";
  const std::wstring path = state.TempFolder() + L"policy.ini";
  if (connection_->FetchToFile(base + account, path, kMaxPolicyBytes) == 0) return L"0";
  const std::string bytes = ReadFileBytes(path, kMaxPolicyBytes);
  DeleteFileW(path.c_str());
  const auto ini = IniText::Parse(bytes, kMaxPolicyBytes);
  if (!ini) return L"0";
  std::wstring rights;
  for (const auto& right : kRights) {
    // A key the file lacks counts as TRUE, so a file with just Scanner=FALSE grants each right
    // except ID_EXEC_S.
    if (UpperText(ini->Text(right.Section, right.Key, L"TRUE")) == L"TRUE") rights += std::wstring(right.Id) + L"|";
  }
  if (rights.empty()) return {};
  rights = L"|" + rights;
  state.Settings().Write(Store::Policies, account, rights);
  return rights;
}

std::wstring TUpdateWorker::Perform() {
  auto& state = TLibraryState::Instance();
  // A copy, so later changes to the shared request do not reach a running operation.
  const RequestSlots slots = state.Slots();
  switch (operation_) {
    case Operation::Status: {
      const std::wstring path = state.TempFolder() + L"update.ini";
      if (connection_->FetchToFile(slots.Url, path, kMaxUpdateIniBytes) < 1) return L"-1";
      const std::string bytes = ReadFileBytes(path, kMaxUpdateIniBytes);
      ApplyServerTime(state.Settings(), bytes);
      const auto ini = IniText::Parse(bytes, kMaxUpdateIniBytes);
      // 9 stands in both for a list that does not parse and for one without a numeric status; a
      // failed fetch gave -1 above.
      return std::to_wstring(ini ? ini->Number(L"General", L"status").value_or(9) : 9);
    }
    case Operation::String: {
      const auto answer = connection_->GetText(slots.Url, kMaxTextAnswer);
      return answer ? FromAnsi(*answer) : std::wstring();
    }
    case Operation::IniFile: {
      const uint64_t bytes = connection_->FetchToFile(slots.Url, slots.Second, kMaxUpdateIniBytes);
      if (bytes > 0) ApplyServerTime(state.Settings(), ReadFileBytes(slots.Second, kMaxUpdateIniBytes));
      return std::to_wstring(bytes);
    }
    case Operation::Update: {
      PassSetting pass;
      pass.Url = slots.Url;
      pass.Help = slots.Help;
      pass.Languages = slots.Languages;
      pass.ProgramFolder = state.ProgramFolder();
      pass.TempFolder = state.TempFolder();
      pass.Settings = &state.Settings();
      pass.Log = state.LogForWriting();
      // The installer gets these in upper case, as TryInstall upper-cases both paths it passes to
      // TryCopy.
      pass.Installer.HostPath = UpperText(state.HostPath());
      pass.Installer.ProgramFolder = UpperText(state.ProgramFolder());
      pass.Installer.ReplaceList = state.ReplaceList();
      pass.Installer.Handler = [this](int code, const std::wstring& text) { return Report(code, text); };
      pass.Report = [this](int code, const std::wstring* text) { return Report(code, text); };
      return std::to_wstring(RunUpdatePass(*connection_, pass, terminated_));
    }
    case Operation::Upload: return std::to_wstring(Upload(slots.Url, slots.Second, 0));
    case Operation::Policy: return Policy(slots.Account, slots.Url);
  }
  return L"-1";
}

}  // namespace dw::update
