// The update worker's connection; see UpdateConnection.h.
#include "UpdateConnection.h"

#include <windows.h>

#include "FileSystem.h"
#include "FileText.h"
#include "Handle.h"
#include "UpdateLogsTable.h"

namespace dw::update {
namespace {

// Carries the worker's requests over one shared client, which Connect creates and the retry loops
// replace after an error. Callers take their own reference through Client(), so a client being
// replaced or stopped stays alive until its request returns. The stop flag is never cleared: once
// set, it ends the loops and makes Connect fail.
constexpr int kAttempts = 3;
constexpr size_t kTestAnswerBytes = 64 * 1024;

}  // namespace

std::wstring UrlWithoutCode(const std::wstring& url) {
  const size_t query = url.find(L'?');
  if (query == std::wstring::npos) return url;
  std::wstring result = url.substr(0, query + 1);
  size_t start = query + 1;
  bool first = true;
  // Runs up to and including the end, so an empty last pair keeps its "&". Example:
  // "u?user=a&code=k1&no=0" becomes "u?user=a&code=&no=0"; the key is compared without regard to
  // case.
  while (start <= url.size()) {
    size_t end = url.find(L'&', start);
    if (end == std::wstring::npos) end = url.size();
    std::wstring pair = url.substr(start, end - start);
    const size_t equals = pair.find(L'=');
    if (equals != std::wstring::npos && _wcsicmp(pair.substr(0, equals).c_str(), L"code") == 0) {
      pair.resize(equals + 1);
    }
    result += (first ? L"" : L"&") + pair;
    first = false;
    start = end + 1;
  }
  return result;
}

TUpdateConnection::TUpdateConnection(ConnectionSetting setting) : setting_(std::move(setting)) {}

std::shared_ptr<THttpClient> TUpdateConnection::Client() {
  std::lock_guard guard(lock_);
  return client_;
}

bool TUpdateConnection::Connect() {
  if (stopped_) return false;
  auto client = std::make_shared<THttpClient>(setting_.Proxy, setting_.Timeouts);
  // The callback holds this object's address, so the connection has to outlive its clients'
  // transfers.
  client->SetProgress([this](uint64_t bytes) {
    if (stopped_ || (setting_.Progress && !setting_.Progress(bytes))) {
      Stop();
      return false;
    }
    return true;
  });
  {
    // Stop sets the flag before it fetches the client. Checking again under the lock means that
    // either the flag is seen here or Stop finds this client to disconnect. The lock is released
    // before the request, since the progress callback may call Stop, which takes it too.
    std::lock_guard guard(lock_);
    if (stopped_) return false;
    client_ = client;
  }
  HttpReply reply;
  return client->Get(setting_.TestUrl, reply, kTestAnswerBytes).has_value() && !stopped_;
}

void TUpdateConnection::Stop() {
  stopped_ = true;
  if (const auto client = Client()) client->Disconnect();
}

void TUpdateConnection::LogRequest(const std::wstring& url, const HttpReply& reply) {
  if (setting_.Log) setting_.Log->InsertRequest(session_, UrlWithoutCode(url), reply.Status, reply.StatusText);
}

std::optional<std::string> TUpdateConnection::GetText(const std::wstring& url, size_t maxBytes) {
  for (int attempt = 0; attempt < kAttempts && !stopped_; ++attempt) {
    const auto client = Client();
    HttpReply reply;
    auto body = client ? client->Get(url, reply, maxBytes) : std::nullopt;
    if (body) {
      LogRequest(url, reply);
      return body;
    }
    // The result is not needed: a failed Connect still leaves a new client for the next attempt to
    // try.
    if (!stopped_) Connect();
  }
  return std::nullopt;
}

uint64_t TUpdateConnection::FetchToFile(const std::wstring& url, const std::wstring& path, size_t maxBytes) {
  if (!ForceFolder(FolderOf(path))) return 0;
  // Deleted before the request, so that a failure cannot leave an older file to be taken for the
  // new one.
  DeleteFileW(path.c_str());
  const auto body = GetText(url, maxBytes);
  if (!body || body->empty() || !WriteFileBytes(path, *body)) return 0;
  return body->size();
}

uint64_t TUpdateConnection::Download(const std::wstring& url, const std::wstring& path) {
  if (!ForceFolder(FolderOf(path))) return 0;
  for (int attempt = 0; attempt < kAttempts && !stopped_; ++attempt) {
    const auto client = Client();
    if (!client) break;
    {
      // Empties the file, so that a refused HEAD reports size 0. The block closes the handle at
      // once, because its share mode of 0 would lock out the transfer.
      ScopedHandle truncate(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    HttpReply reply;
    const auto length = client->HeadLength(url, reply);
    if (length) {
      // A server that has no such file answers the HEAD with an error: nothing is fetched.
      if (reply.Status != 200 || *length == 0) return FileSizeOf(path);
      if (!client->GetToFile(url, path, reply)) {
        // A transfer that broke off leaves nothing behind that could pass for the file.
        DeleteFileW(path.c_str());
        return 0;
      }
      LogRequest(url, reply);
      return FileSizeOf(path);
    }
    DeleteFileW(path.c_str());
    if (!stopped_) Connect();
  }
  return FileSizeOf(path);
}

std::optional<std::string> TUpdateConnection::Upload(const std::wstring& url, const std::wstring& path) {
  const auto client = Client();
  if (!client || stopped_) return std::nullopt;
  HttpReply reply;
  // Sent once, without the retries of the other requests.
  auto answer = client->PostFile(url, L"File", path, reply, 64 * 1024);
  if (answer) LogRequest(url, reply);
  return answer;
}

}  // namespace dw::update
