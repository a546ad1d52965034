// One HTTP client of the update worker over WinHTTP: text answers held in memory up to a bound,
// files streamed to disk, HEAD for sizes, multipart uploads streamed from disk, a named proxy with
// basic authentication, time-outs, and progress reports that may cancel. Disconnect() may be
// called from any thread and ends a transfer in progress.
//
// Credentials are handed to WinHTTP only; the client never writes them anywhere.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace dw::update {

class TSocketSlot;

struct ProxySettings {
  bool Use = false;
  std::wstring Host;
  uint16_t Port = 0;
  bool Authenticate = false;
  std::wstring User;
  std::wstring Password;
};

struct HttpTimeouts {
  DWORD ConnectMs = 90000;
  // Silence from the server for this long ends a request.
  DWORD ReceiveMs = 30000;
};

struct HttpReply {
  DWORD Status = 0;
  std::wstring StatusText;
};

class THttpClient {
 public:
  // Bytes transferred so far in the current request; false asks to stop the transfer.
  using Progress = std::function<bool(uint64_t transferred)>;

  explicit THttpClient(const ProxySettings& proxy, HttpTimeouts timeouts = {});
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  void SetProgress(Progress progress) { progress_ = std::move(progress); }
  // Ends the transfer in progress and every later one.
  void Disconnect();
  bool Disconnected() const { return disconnected_; }

  // The body of a GET; nullopt when the request failed, was stopped, or the body is longer than
  // maxBytes or shorter than the server announced.
  std::optional<std::string> Get(const std::wstring& url, HttpReply& reply, size_t maxBytes);
  // A GET streamed into the file (created or truncated); the bytes written, nullopt as above.
  std::optional<uint64_t> GetToFile(const std::wstring& url, const std::wstring& path, HttpReply& reply);
  // The length a HEAD announces (0 when it announces none); nullopt when the request failed.
  std::optional<uint64_t> HeadLength(const std::wstring& url, HttpReply& reply);
  // Posts the file as multipart form data in the field `field`; the answer's body (up to maxBytes).
  std::optional<std::string> PostFile(const std::wstring& url, const std::wstring& field, const std::wstring& path,
                                      HttpReply& reply, size_t maxBytes);

 private:
  class Request;
  bool Report(uint64_t transferred);
  // A GET whose body goes to sink: over a plain socket where that serves, else through WinHTTP.
  std::optional<uint64_t> Fetch(const std::wstring& url, HttpReply& reply,
                                const std::function<bool(const char*, DWORD)>& sink);

  void* session_ = nullptr;  // HINTERNET
  ProxySettings proxy_;
  HttpTimeouts timeouts_;
  Progress progress_;
  std::atomic<bool> disconnected_{false};
  std::mutex lock_;
  void* current_ = nullptr;  // the request in progress (HINTERNET), closed by Disconnect
  std::unique_ptr<TSocketSlot> plainSlot_;  // the plain GET in progress, shut by Disconnect
};

}  // namespace dw::update
