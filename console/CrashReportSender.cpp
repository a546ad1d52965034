// The console's crash report send action; see CrashReportSender.h.
#include "CrashReportSender.h"

#include <vector>

#include "BehaviorEvents.h"
#include "ConnectionValue.h"
#include "CrashHandler.h"
#include "FileText.h"
#include "MessageBox.h"
#include "ProductStore.h"

namespace dw::console {
namespace {

// Finds a crash report on disk at start-up, asks the user about it and posts it over HTTP.
// OfferBugReport drives the run: it takes the first file that passes IsCrashHandlerReport and, on
// consent, hands it to SendBugReport with the address from BugReportAddress. SendBugReport posts a
// copy made in a ReportWorkingFolder, through the proxy that ProxyOfConnection reads from the
// connection setting. The original is deleted by OfferBugReport alone, after a refusal or a
// confirmed upload, so a failed transfer can be offered again.
constexpr uint16_t kDefaultProxyPort = 8080;
constexpr DWORD kConnectTimeoutMs = 90000;
constexpr size_t kMaxAnswerBytes = 64 * 1024;
// A crash handler's report is a few kilobytes; anything far larger is not one.
constexpr size_t kMaxReportBytes = 1024 * 1024;
// The report's first line, after its byte-order mark, as the crash handler writes it.
constexpr wchar_t kReportStart[] = L"\xFEFF" L"Bug report of ";

bool IsWebAddress(const std::wstring& address) {
  return _wcsnicmp(address.c_str(), L"http://", 7) == 0 || _wcsnicmp(address.c_str(), L"https://", 8) == 0;
}

bool IsCrashHandlerReport(const std::wstring& path) {
  const std::string bytes = update::ReadFileBytes(path, kMaxReportBytes);
  // The literal's terminator is left out: the byte-order mark and 14 characters make 15 wide
  // characters of 2 bytes, so 30 bytes are compared as raw UTF-16. Shorter content is rejected
  // before the compare.
  const size_t startBytes = (sizeof(kReportStart) / sizeof(wchar_t) - 1) * sizeof(wchar_t);
  return bytes.size() >= startBytes && bytes.compare(0, startBytes, reinterpret_cast<const char*>(kReportStart),
                                                     startBytes) == 0;
}

std::wstring TemporaryFolder() {
  wchar_t folder[MAX_PATH + 1] = L"";
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  // GetTempPathW returns 0 on failure and the needed size when the buffer is too small; both give
  // an empty string here. Otherwise the path ends with a backslash, so callers append names
  // directly.
  return length > 0 && length <= MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

// The working folder the report is posted from: "<program name>.madExcept" in the temporary folder,
// emptied and removed afterwards so that no copy of the report stays behind.
class ReportWorkingFolder {
 public:
  ReportWorkingFolder() {
    const std::wstring temporary = TemporaryFolder();
    if (temporary.empty()) return;
    folder_ = temporary + L"vtdialward.madExcept\\";
    CreateDirectoryW(folder_.c_str(), nullptr);
  }
  ~ReportWorkingFolder() {
    if (folder_.empty()) return;
    DeleteFileW(File().c_str());
    // RemoveDirectoryW fails on a folder that still holds something, so files other than the
    // report copy survive.
    RemoveDirectoryW(folder_.c_str());
  }
  ReportWorkingFolder(const ReportWorkingFolder&) = delete;
  ReportWorkingFolder& operator=(const ReportWorkingFolder&) = delete;

  std::wstring File() const { return folder_.empty() ? std::wstring() : folder_ + ui::kBugReportFile; }

 private:
  std::wstring folder_;
};

}  // namespace

std::wstring BugReportAddress() {
  std::wstring value = store::ReadSetting(L"BugReportAddress");
  const std::wstring address = NextField(value);
  if (address.empty()) return kDefaultBugReportAddress;
  return IsWebAddress(address) ? address : std::wstring();
}

update::ProxySettings ProxyOfConnection(const std::wstring& connection) {
  update::ProxySettings proxy;
  const update::ConnectionValue value = update::ParseConnection(connection);
  if (!value.UseProxy) return proxy;
  proxy.Use = true;
  proxy.Host = value.Host;
  proxy.Port = value.Port.value_or(kDefaultProxyPort);
  if (value.Authenticate) {
    proxy.Authenticate = true;
    proxy.User = value.User;
    proxy.Password = value.Password;
  }
  return proxy;
}

bool SendBugReport(const std::wstring& reportPath, const std::wstring& address) {
  if (!IsWebAddress(address)) return false;
  const update::ProxySettings proxy = ProxyOfConnection(store::ReadSetting(L"Connection"));
  if (proxy.Use && proxy.Host.empty()) return false;
  ReportWorkingFolder working;
  const std::wstring posted = working.File();
  if (posted.empty() || !CopyFileW(reportPath.c_str(), posted.c_str(), FALSE)) return false;
  update::HttpTimeouts timeouts;
  timeouts.ConnectMs = kConnectTimeoutMs;
  update::THttpClient client(proxy, timeouts);
  update::HttpReply reply;
  const std::optional<std::string> answer = client.PostFile(address, L"File", posted, reply, kMaxAnswerBytes);
  return answer && reply.Status >= 200 && reply.Status < 300 && answer->find("Saved") != std::string::npos;
}

BugReportOutcome OfferBugReport(HWND owner, const std::wstring& programFolder,
                                const std::function<bool(const std::wstring& question)>& ask,
                                const std::wstring& question) {
  std::wstring report;
  for (const std::wstring& folder : {programFolder, TemporaryFolder()}) {
    if (folder.empty()) continue;
    // No separator is added, so programFolder must end with a backslash.
    const std::wstring candidate = folder + ui::kBugReportFile;
    if (IsCrashHandlerReport(candidate)) {
      report = candidate;
      break;
    }
  }
  if (report.empty()) return BugReportOutcome::NoReport;
  const bool send = ask ? ask(question)
                        : ui::ShowMessageBox(owner, ui::kMessageBoxYesNo, question) == 1;
  if (!send) {
    DeleteFileW(report.c_str());
    return BugReportOutcome::Declined;
  }
  // A setting that holds no web address arrives here as an empty string, which SendBugReport
  // refuses, so the report stays.
  if (!SendBugReport(report, BugReportAddress())) return BugReportOutcome::NotSent;
  DeleteFileW(report.c_str());
  return BugReportOutcome::Sent;
}

}  // namespace dw::console
