// The update worker's connection to the update server: an HTTP client set up with the stored proxy
// and proved by a request to the server's test address, requests retried with a new connection
// after an error, each answered request written to the history, and a stop from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "HttpClient.h"

namespace dw::update {

class TUpdateLogsTable;

struct ConnectionSetting {
  ProxySettings Proxy;
  HttpTimeouts Timeouts;
  std::wstring TestUrl;
  TUpdateLogsTable* Log = nullptr;  // when logging is on
  // Bytes so far of the running transfer; false stops it and the worker.
  std::function<bool(uint64_t)> Progress;
};

// A URL as the history keeps it: the value of its "code" query key left out.
std::wstring UrlWithoutCode(const std::wstring& url);

class TUpdateConnection {
 public:
  explicit TUpdateConnection(ConnectionSetting setting);

  // A new client and the request to the test address; false when that failed or the worker stops.
  bool Connect();
  // Stops the running transfer and every later request.
  void Stop();
  bool Stopped() const { return stopped_; }
  void SetSession(int64_t sessionId) { session_ = sessionId; }

  // A GET's body, up to 3 attempts; nothing when every attempt failed.
  std::optional<std::string> GetText(const std::wstring& url, size_t maxBytes);
  // A GET written to the file (its folder made, an old file deleted first); the bytes stored, 0 on
  // failure or an empty answer.
  uint64_t FetchToFile(const std::wstring& url, const std::wstring& path, size_t maxBytes);
  // A file the server has (HEAD answered 200 with a length) streamed to `path`, up to 3 attempts;
  // the size of the file afterwards.
  uint64_t Download(const std::wstring& url, const std::wstring& path);
  // The file posted as multipart form data in the field "File"; the server's answer.
  std::optional<std::string> Upload(const std::wstring& url, const std::wstring& path);

 private:
  std::shared_ptr<THttpClient> Client();
  void LogRequest(const std::wstring& url, const HttpReply& reply);

  ConnectionSetting setting_;
  std::mutex lock_;
  std::shared_ptr<THttpClient> client_;
  std::atomic<bool> stopped_{false};
  std::atomic<int64_t> session_{0};
};

}  // namespace dw::update
