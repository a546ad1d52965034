// vtrefresh.dll's exports: settings, operations and history over the library's state.

// Windows has a GetProductInfo of its own; this file defines the library's export of that name.
#define GetProductInfo WindowsGetProductInfo
#include <windows.h>
#undef GetProductInfo

#include <cwctype>
#include <string>
#include <vector>

#include "BehaviorEvents.h"
#include "FileSystem.h"
#include "LibraryState.h"
#include "SecretField.h"
#include "UpdateWorker.h"
#include "VtRefreshApi.h"

using namespace dw::update;
using dw::NextField;
using dw::ScopedHandle;

namespace {

// The one text handed out for every empty result; the release functions leave it alone.
wchar_t kEmptyText[1] = {L'\0'};

// Copies a text for the caller, who gives it back to FreeMemUpdate. The result is never null: an
// empty text and a failed allocation both give the shared empty one. LPTR fills the block with
// zeros, so the terminator is there although only the characters are copied.
wchar_t* NewText(const std::wstring& text) {
  if (text.empty()) return kEmptyText;
  auto* copy = static_cast<wchar_t*>(LocalAlloc(LPTR, (text.size() + 1) * sizeof(wchar_t)));
  if (!copy) return kEmptyText;
  std::wmemcpy(copy, text.data(), text.size());
  return copy;
}

std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

std::wstring Trim(const std::wstring& text) {
  const auto first = text.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return {};
  // For "  ab " first is 2 and the last kept character is at 3, so 3 - 2 + 1 = 2 characters
  // remain.
  return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

// Takes the value as a copy because NextField consumes it; the loop ends when nothing is left of
// it. The readers below count from 0 at the text after the leading bar, so "|ann|k1|" has "ann" as
// field 0 and "k1" as field 1.
std::vector<std::wstring> Fields(std::wstring value) {
  std::vector<std::wstring> fields;
  while (!value.empty()) fields.push_back(NextField(value));
  return fields;
}

// A field past the end reads as empty, so a short or missing value needs no check by the callers.
std::wstring Field(const std::vector<std::wstring>& fields, size_t n) { return n < fields.size() ? fields[n] : L""; }

// Through the system's ANSI code page and back, as the account is stored.
std::wstring AsAnsi(const std::wstring& text) {
  // The conversion functions treat a length of 0 as an error, so an empty text is answered before
  // they are called.
  if (text.empty()) return {};
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  // A failed size query gives 0 and thus an empty buffer. Characters that the code page lacks do
  // not survive the round trip.
  std::string ansi(static_cast<size_t>(std::max(bytes, 0)), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), ansi.data(), bytes, nullptr, nullptr);
  const int units = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring back(static_cast<size_t>(std::max(units, 0)), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), back.data(), units);
  return back;
}

TLibraryState& State() { return TLibraryState::Instance(); }
TSettingsStore& Settings() { return State().Settings(); }

// Runs an operation and blocks until its worker has ended. Request and answer both travel through
// the slots in the shared state, so they have to be set before the worker starts and the result
// read after it ends.
std::wstring RunAndWait(Operation operation, RequestSlots slots) {
  // Set beforehand, so that a worker that ends without storing an answer reads as a failure.
  slots.Result = L"-1";
  State().SetSlots(std::move(slots));
  const auto worker = TUpdateWorker::Start(operation, false);
  if (!worker) return L"-1";
  // The worker's own thread is waited for, not the completion semaphore by name: a worker that is
  // still winding down leaves that semaphore released, which would let this call return before
  // its own worker has answered.
  worker->WaitEnd(INFINITE);
  return State().Result();
}

// Accepts a text only when the whole of it is a number: "120" gives 120, "12x" gives -1. An empty
// text has to be tested separately, because the parser stops at its terminator just as it does
// after a good number.
int64_t AsNumber(const std::wstring& text) {
  wchar_t* end = nullptr;
  const long long value = wcstoll(text.c_str(), &end, 10);
  return text.empty() || *end != 0 ? -1 : value;
}

// How long a starter waits for the worker it replaces before it goes on without it.
constexpr DWORD kReplaceWaitMs = 30000;

// What the starter thread gets through its single pointer; the rest of the request is already in
// the shared slots.
struct StarterRequest {
  Operation Kind;
};

// Replaces the running worker on a thread of its own, so that the caller of HandOver does not wait
// for the old one to end. It owns the request from its first line and lets no exception out, since
// one leaving a thread procedure would end the process.
DWORD WINAPI Starter(void* context) {
  const std::unique_ptr<StarterRequest> request(static_cast<StarterRequest*>(context));
  try {
    // Held from ending the old worker to starting the new one, so that two starters cannot replace
    // the same worker at the same time.
    std::lock_guard guard(State().StarterLock());
    if (const auto running = State().Worker()) {
      running->Terminate();
      // A worker that does not end in time is silenced and left to end by itself: ending its
      // thread from outside could leave a lock of the process held for good.
      if (!running->WaitEnd(kReplaceWaitMs)) running->Silence();
    }
    TUpdateWorker::Start(request->Kind, true);
  } catch (...) {
  }
  return 0;
}

// Stores the request and returns without waiting. A 1 says that the starter thread was created,
// not that the operation succeeded or even began.
BYTE HandOver(Operation operation, RequestSlots slots) try {
  slots.Result = L"-1";
  State().SetSlots(std::move(slots));
  // The thread deletes this object. Only when no thread was created does it still belong here and
  // get deleted below.
  auto* request = new StarterRequest{operation};
  // Closing the handle at the end of the scope does not end the thread, which runs on by itself.
  ScopedHandle thread(CreateThread(nullptr, 0, &Starter, request, 0, nullptr));
  if (!thread) {
    delete request;
    return 0;
  }
  return 1;
} catch (...) {
  return 0;
}

// Builds the update address from the stored settings. With product "|VT|5.1|", account "|ann|k1|",
// no language and no betas, base "u" gives
// "u?product=VT&user=ann&code=k1&no=0&version=5.1&l=en-us&beta=False". The code is in the clear
// here, so anything that logs the address has to pass it through UrlWithoutCode, as the connection
// does.
std::wstring UpdateUrl(const std::wstring& base) {
  auto& settings = Settings();
  const auto product = Fields(settings.Read(Store::Settings, L"ProductInfo"));
  const auto account = Fields(settings.Read(Store::Settings, L"Account"));
  const bool betas = settings.Read(Store::Settings, L"Download").find(L"ID_BETAS") != std::wstring::npos;
  // The account number is not stored by this suite; "0" tells the server that none is known.
  return base + L"?product=" + Field(product, 0) + L"&user=" + Field(account, 0) +
         L"&code=" + RevealSecret(Field(account, 1)) + L"&no=0&version=" + Field(product, 1) +
         L"&l=" + settings.Language() + L"&beta=" + (betas ? L"True" : L"False");
}

// Takes the help and language choices from the stored download options, where the custom update
// exports take them from their caller.
RequestSlots UpdateSlots(const std::wstring& base) {
  RequestSlots slots;
  slots.Url = UpdateUrl(base);
  const std::wstring download = Settings().Read(Store::Settings, L"Download");
  slots.Help = download.find(L"ID_HELP") != std::wstring::npos;
  slots.Languages = download.find(L"ID_LANGUAGES") != std::wstring::npos;
  return slots;
}

// May be null, so the exports below test it before use and answer with their failure or empty
// value.
TUpdateLogsTable* Log() { return State().LogForReading(); }

}  // namespace

extern "C" {

// Compiled against the export list: a definition that drifts from its row fails here.
DW_VTREFRESH_EXPORTS(DW_EXPORT_DECLARATION)

BYTE WINAPI SetRegistryKey(const wchar_t* key) try {
  // A null key is stored as an empty one; SetLanguage then writes nothing and Language() gives its
  // default. The answer is 1 even after an exception.
  Settings().SetRegistryKey(Text(key));
  return 1;
} catch (...) {
  return 1;
}

wchar_t* WINAPI GetRegistryKey() try { return NewText(Settings().RegistryKey()); } catch (...) { return kEmptyText; }

int32_t WINAPI SetUpdateTemporaryPath(const wchar_t* folder) try {
  const std::wstring text = Text(folder);
  if (text.empty() || !dw::IsExistingFolder(text)) return -1;
  // No separator is added, so the folder has to come with its trailing backslash: "C:\T\" gives
  // "C:\T\vttemp\". The existence check covers the given folder, not the one below it.
  State().SetTempFolder(text + L"vttemp\\");
  return 1;
} catch (...) {
  return -1;
}

int32_t WINAPI SetUpdateHandler(UpdateHandler handler) {
  // Null is refused and leaves the earlier handler in place, so a handler can be replaced but not
  // removed this way.
  if (!handler) return 0;
  State().SetHandler(handler);
  return 1;
}

BOOL WINAPI SetReplaceList(const wchar_t* list) try {
  std::vector<std::wstring> paths;
  std::wstring text = Text(list);
  // Cuts the list at semicolons and skips empty pieces: "a;;b;" gives "a" and "b". Without a
  // further semicolon, end becomes the text's size, so start passes it and the loop ends.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(L';', start);
    if (end == std::wstring::npos) end = text.size();
    if (end > start) paths.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // What is kept is the list ReplaceListWith makes from the program folder and these paths, so
  // GetReplaceList need not return the text passed in.
  State().SetReplaceList(ReplaceListWith(State().ProgramFolder(), paths));
  return TRUE;
} catch (...) {
  return FALSE;
}

wchar_t* WINAPI GetReplaceList() try {
  std::wstring joined;
  // Each path is followed by a semicolon, the last one too; SetReplaceList accepts that form.
  for (const auto& path : State().ReplaceList()) joined += path + L";";
  return NewText(joined);
} catch (...) {
  return kEmptyText;
}

BOOL WINAPI SetUpdateLog(const wchar_t* path, BYTE enable) try {
  return State().SetLog(Text(path), enable != 0) ? TRUE : FALSE;
} catch (...) {
  return FALSE;
}

int32_t WINAPI SetUpdateLogIntegrity(const wchar_t* table, int32_t limit) try {
  return Log() && Log()->SetRecordsLimit(Text(table), limit) ? 1 : -1;
} catch (...) {
  return -1;
}

BYTE WINAPI SetRestartServices(BYTE flag) {
  State().SetRestartServices(flag);
  return 1;
}

BYTE WINAPI GetRestartServices() { return State().RestartServices(); }

BOOL WINAPI SetLanguage(const wchar_t* language) try {
  return Settings().SetLanguage(Text(language)) ? TRUE : FALSE;
} catch (...) {
  return FALSE;
}

wchar_t* WINAPI GetLanguage() try { return NewText(Settings().Language()); } catch (...) { return kEmptyText; }

BOOL WINAPI SetAccount(const wchar_t* user, const wchar_t* code) try {
  // Trimmed after the conversion, and before the code is encrypted, since blanks could not be
  // removed from the stored form later.
  const std::wstring plainCode = Trim(AsAnsi(Text(code)));
  // An empty code stays empty and a failure is empty as well, so only comparing the two texts
  // tells them apart.
  const std::wstring storedCode = ProtectSecret(plainCode);
  if (storedCode.empty() != plainCode.empty()) return FALSE;  // could not be protected: nothing stored
  // The outer bars are required: Read deletes a "Settings" value that does not begin and end with
  // one.
  return Settings().Write(Store::Settings, L"Account", L"|" + Trim(AsAnsi(Text(user))) + L"|" + storedCode + L"|")
             ? TRUE
             : FALSE;
} catch (...) {
  return FALSE;
}

BOOL WINAPI GetAccount(AccountRecord* account) try {
  const std::wstring value = Settings().Read(Store::Settings, L"Account");
  if (value.empty() || !account) return FALSE;
  const auto fields = Fields(value);
  // Each text in the record is a block of its own, and the caller releases them one by one with
  // FreeMemUpdate.
  account->User = NewText(Field(fields, 0));
  // A code that cannot be decrypted comes back as an empty text while the call still succeeds.
  account->Code = NewText(RevealSecret(Field(fields, 1)));
  return TRUE;
} catch (...) {
  return FALSE;
}

BOOL WINAPI SetProxy(BYTE useProxy, const wchar_t* host, uint32_t portAndAuthentication, const wchar_t* user,
                     const wchar_t* password) try {
  // The low 16 bits are the port and the next 8 the authentication flag: 0x00011F90 means port
  // 8080 with authentication. The top 8 bits are ignored.
  const uint16_t port = static_cast<uint16_t>(portAndAuthentication & 0xFFFF);
  const bool authenticate = ((portAndAuthentication >> 16) & 0xFF) != 0;
  const std::wstring hostText = Text(host);
  // Host, port and credentials are required only for a proxy in use. With the proxy off they are
  // stored as given, so they can be kept for later.
  if (useProxy && (hostText.empty() || port == 0)) return FALSE;
  if (useProxy && authenticate && (Text(user).empty() || Text(password).empty())) return FALSE;
  const std::wstring storedPassword = ProtectSecret(Text(password));
  if (storedPassword.empty() != Text(password).empty()) return FALSE;  // could not be protected: nothing stored
  // Markers that are off leave an empty field, not a missing one, so host, port, user and password
  // stay at fields 2 to 5, where GetProxy looks. Example: "|ID_PROXY||host|8080|||ID_BASIC|" is a
  // proxy without authentication, user or password.
  const std::wstring value = std::wstring(L"|") + (useProxy ? L"ID_PROXY" : L"") + L"|" +
                             (useProxy && authenticate ? L"ID_AUTHENTICATION" : L"") + L"|" + hostText + L"|" +
                             std::to_wstring(port) + L"|" + Text(user) + L"|" + storedPassword + L"|ID_BASIC|";
  return Settings().Write(Store::Settings, L"Connection", value) ? TRUE : FALSE;
} catch (...) {
  return FALSE;
}

int32_t WINAPI GetProxy(ProxyRecord* proxy) try {
  const std::wstring value = Settings().Read(Store::Settings, L"Connection");
  if (value.empty() || !proxy) return 0;
  const auto fields = Fields(value);
  // Searching with both bars matches a whole field only, not a longer text that contains the
  // marker.
  proxy->UseProxy = value.find(L"|ID_PROXY|") != std::wstring::npos;
  proxy->UseAuthentication = value.find(L"|ID_AUTHENTICATION|") != std::wstring::npos;
  proxy->Host = NewText(Field(fields, 2));
  wchar_t* end = nullptr;
  const std::wstring port = Field(fields, 3);
  const unsigned long number = wcstoul(port.c_str(), &end, 10);
  // A port that is empty, has other characters after the number or exceeds 65535 reads as 0:
  // "8080" gives 8080, "8080x" and "70000" give 0.
  proxy->Port = !port.empty() && *end == 0 && number <= 65535 ? static_cast<uint16_t>(number) : 0;
  proxy->User = NewText(Field(fields, 4));
  proxy->Password = NewText(RevealSecret(Field(fields, 5)));
  return 1;
} catch (...) {
  return 0;
}

BYTE WINAPI SetDownload(uint32_t options) try {
  std::wstring value = L"|";
  const wchar_t* markers[] = {L"ID_LANGUAGES", L"ID_HELP", L"ID_BETAS", L"ID_SUBMITFILES"};
  for (int i = 0; i < 4; ++i) {
    // Each byte of options is one flag, the lowest being the languages. 0x00000101 gives
    // "|ID_LANGUAGES|ID_HELP||" and 0 gives "||", which is not empty, so GetDownload reports all
    // options off instead of no stored value.
    if ((options >> (8 * i)) & 0xFF) value += std::wstring(markers[i]) + L"|";
  }
  Settings().Write(Store::Settings, L"Download", value + L"|");
  return 1;
} catch (...) {
  return 1;
}

int32_t WINAPI GetDownload(DownloadOptions* options) try {
  const std::wstring value = Settings().Read(Store::Settings, L"Download");
  if (value.empty() || !options) return 0;
  // Searched by marker and not by field number, because SetDownload leaves out the markers that
  // are off and the others move up.
  options->AllLanguages = value.find(L"ID_LANGUAGES") != std::wstring::npos;
  options->HelpFiles = value.find(L"ID_HELP") != std::wstring::npos;
  options->Betas = value.find(L"ID_BETAS") != std::wstring::npos;
  options->SubmitCrashReports = value.find(L"ID_SUBMITFILES") != std::wstring::npos;
  return 1;
} catch (...) {
  return 0;
}

BOOL WINAPI SetProductInfo(const wchar_t* productCode, const wchar_t* version) try {
  // Both texts are stored as given; a bar inside one would shift the fields that GetProductInfo
  // and UpdateUrl read.
  return Settings().Write(Store::Settings, L"ProductInfo", L"|" + Text(productCode) + L"|" + Text(version) + L"|")
             ? TRUE
             : FALSE;
} catch (...) {
  return FALSE;
}

BOOL WINAPI GetProductInfo(ProductRecord* product) try {
  const auto fields = Fields(Settings().Read(Store::Settings, L"ProductInfo"));
  // One of the two fields is enough; the other then comes back as an empty text.
  if (!product || (Field(fields, 0).empty() && Field(fields, 1).empty())) return FALSE;
  product->ProductCode = NewText(Field(fields, 0));
  product->Version = NewText(Field(fields, 1));
  return TRUE;
} catch (...) {
  return FALSE;
}

int32_t WINAPI GetNews(int32_t index, NewsRecord* news) try {
  if (!news || index < 1 || index > 5) return 0;
  const std::wstring value = Settings().Read(Store::News, L"News" + std::to_wstring(index));
  if (value.empty()) return 0;
  const auto fields = Fields(value);
  news->Text = NewText(Field(fields, 0));
  news->Link = NewText(Field(fields, 1));
  return 0;
} catch (...) {
  return 0;
}

int32_t WINAPI GetCountNews() try {
  // Answers 0 or 5 and nothing between: only the first item is looked at, and a text in it stands
  // for the five numbers that GetNews accepts.
  return Field(Fields(Settings().Read(Store::News, L"News1")), 0).empty() ? 0 : 5;
} catch (...) {
  return 0;
}

void WINAPI FreeMemUpdate(void* text) {
  auto* units = static_cast<wchar_t*>(text);
  // NewText makes no block for an empty text, so null, the shared text and anything that starts
  // with a terminator are left alone. The caller must therefore return a text with its first
  // character intact, or its block is not released.
  if (units && units != kEmptyText && *units != L'\0') LocalFree(units);
}

void WINAPI FreeLocalString(void* text) { FreeMemUpdate(text); }

int64_t WINAPI GetStatus(const wchar_t* url) try {
  RequestSlots slots;
  slots.Url = Text(url);
  // Blocks until the worker has ended; an answer that is not a number comes back as -1, like a
  // failure.
  return AsNumber(RunAndWait(Operation::Status, slots));
} catch (...) {
  return -1;
}

BYTE WINAPI ThGetStatus(const wchar_t* url) {
  RequestSlots slots;
  slots.Url = Text(url);
  return HandOver(Operation::Status, slots);
}

wchar_t* WINAPI GetString(const wchar_t* url) try {
  // Ends a worker that is still running before this request overwrites the shared slots.
  TerminateUpdateThread();
  RequestSlots slots;
  slots.Url = Text(url);
  const std::wstring answer = RunAndWait(Operation::String, slots);
  // The failure mark becomes an empty text, so an answer that really reads "-1" is also reported
  // as empty.
  return NewText(answer == L"-1" ? std::wstring() : answer);
} catch (...) {
  return kEmptyText;
}

BYTE WINAPI ThGetString(const wchar_t* url) {
  RequestSlots slots;
  slots.Url = Text(url);
  return HandOver(Operation::String, slots);
}

int64_t WINAPI GetIniFile(const wchar_t* url, const wchar_t* file) try {
  RequestSlots slots;
  slots.Url = Text(url);
  // Second is a slot shared by several operations: here it holds the target file, for an upload
  // the list of files.
  slots.Second = Text(file);
  return AsNumber(RunAndWait(Operation::IniFile, slots));
} catch (...) {
  return -1;
}

BYTE WINAPI ThGetIniFile(const wchar_t* url, const wchar_t* file) {
  RequestSlots slots;
  slots.Url = Text(url);
  slots.Second = Text(file);
  return HandOver(Operation::IniFile, slots);
}

int64_t WINAPI GetCustomUpdate(const wchar_t* url, BYTE help, BYTE languages) try {
  RequestSlots slots;
  slots.Url = Text(url);
  // The flags come from the caller, and the stored download options are not consulted for them.
  slots.Help = help != 0;
  slots.Languages = languages != 0;
  return AsNumber(RunAndWait(Operation::Update, slots));
} catch (...) {
  return -1;
}

BYTE WINAPI ThGetCustomUpdate(const wchar_t* url, BYTE help, BYTE languages) {
  RequestSlots slots;
  slots.Url = Text(url);
  slots.Help = help != 0;
  slots.Languages = languages != 0;
  return HandOver(Operation::Update, slots);
}

int64_t WINAPI GetUpdate(const wchar_t* baseUrl) try {
  return AsNumber(RunAndWait(Operation::Update, UpdateSlots(Text(baseUrl))));
} catch (...) {
  return -1;
}

BYTE WINAPI ThGetUpdate(const wchar_t* baseUrl) try {
  // The address is built on the calling thread, so settings changed after this call do not alter
  // its request.
  return HandOver(Operation::Update, UpdateSlots(Text(baseUrl)));
} catch (...) {
  return 0;
}

BYTE WINAPI ThPutSuspectFile(const wchar_t* url, const wchar_t* fileList) {
  RequestSlots slots;
  slots.Url = Text(url);
  slots.Second = Text(fileList);
  return HandOver(Operation::Upload, slots);
}

wchar_t* WINAPI GetPolicy(const wchar_t* account, const wchar_t* url) try {
  RequestSlots slots;
  slots.Url = Text(url);
  slots.Account = Text(account);
  // Unlike GetString, this passes the failure mark on: the caller receives the text "-1".
  return NewText(RunAndWait(Operation::Policy, slots));
} catch (...) {
  return kEmptyText;
}

BYTE WINAPI ThGetPolicy(const wchar_t* account, const wchar_t* url) {
  RequestSlots slots;
  slots.Url = Text(url);
  slots.Account = Text(account);
  return HandOver(Operation::Policy, slots);
}

BOOL WINAPI TerminateUpdateThread() try {
  // Created with count 0 and a limit of 1. If the name was free, no one has to be waited for; if
  // it existed, this handle refers to the semaphore already in use.
  ScopedHandle semaphore(CreateSemaphoreW(nullptr, 0, 1, State().CompletionSemaphoreName().c_str()));
  if (!semaphore) return TRUE;
  // Tells a new semaphore from an existing one, so no call that could change the last error may
  // come between the creation and this test.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    if (const auto worker = State().Worker()) {
      worker->Silence();
      worker->Terminate();
    }
    // Waits without a time limit, even when no worker object was found, because the name alone
    // shows that the semaphore is still held open somewhere.
    WaitForSingleObject(semaphore.Get(), INFINITE);
  }
  // Puts back the count that the wait took, so that another waiter on the same name can get
  // through as well.
  ReleaseSemaphore(semaphore.Get(), 1, nullptr);
  return TRUE;
} catch (...) {
  return FALSE;
}

// The count is cut to 32 bits for the export; 0 stands for an empty log, a missing one and an
// error alike.
int32_t WINAPI GetUpdateLogSize() try { return Log() ? static_cast<int32_t>(Log()->RecordCount()) : 0; } catch (...) {
  return 0;
}

// Makes one export per numeric session column. The second argument is turned into the wide text of
// the column's name, so it has to be spelled as the log table spells it.
#define DW_LOG_COLUMN_EXPORT(Export, Column)                                                 \
  int32_t WINAPI Export(int32_t session) try {                                               \
    return Log() ? static_cast<int32_t>(Log()->IntegerValue(session, L## #Column)) : 0;      \
  } catch (...) {                                                                            \
    return 0;                                                                                \
  }
DW_LOG_COLUMN_EXPORT(GetUpdateLog_AutoUpdate, AutoUpdate)
DW_LOG_COLUMN_EXPORT(GetUpdateLog_Started, Started)
DW_LOG_COLUMN_EXPORT(GetUpdateLog_Finished, Finished)
DW_LOG_COLUMN_EXPORT(GetUpdateLog_FilesCount, FilesCount)
DW_LOG_COLUMN_EXPORT(GetUpdateLog_TotalSize, TotalSize)
DW_LOG_COLUMN_EXPORT(GetUpdateLog_Result, Result)
#undef DW_LOG_COLUMN_EXPORT

int32_t WINAPI GetUpdateLog_DetailsID(int32_t session, int32_t last) try {
  return Log() ? static_cast<int32_t>(Log()->DetailsId(session, last != 0)) : 0;
} catch (...) {
  return 0;
}

wchar_t* WINAPI GetUpdateLog_Details(int32_t details) try {
  // Takes a row number as GetUpdateLog_DetailsID returns it, not a session number.
  return Log() ? NewText(Log()->DetailsRow(details)) : kEmptyText;
} catch (...) {
  return kEmptyText;
}

int32_t WINAPI GetUpdateLog_ModulesID(int32_t session, int32_t last) try {
  return Log() ? static_cast<int32_t>(Log()->ModulesId(session, last != 0)) : 0;
} catch (...) {
  return 0;
}

wchar_t* WINAPI GetUpdateLog_Modules(int32_t modules) try {
  // Expects the number from GetUpdateLog_ModulesID, which is separate from the details number.
  return Log() ? NewText(Log()->ModulesRow(modules)) : kEmptyText;
} catch (...) {
  return kEmptyText;
}

int32_t WINAPI UpdateLog_RemoveItem(int32_t session) try {
  // Without a log there is nothing to remove, and the answer is -1, as for a removal that failed.
  return Log() && Log()->RemoveSession(session) ? 1 : -1;
} catch (...) {
  return -1;
}

int32_t WINAPI UpdateLog_Clear() try { return Log() && Log()->Clear() ? 1 : -1; } catch (...) { return -1; }

}  // extern "C"
