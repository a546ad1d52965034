// The update worker's HTTP client; see HttpClient.h.
#include "HttpClient.h"

#include <winhttp.h>
#include <wincrypt.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "Handle.h"
#include "PlainHttpGet.h"

namespace dw::update {
namespace {

// Runs GET, HEAD and multipart POST requests for one client object, passing bodies on in chunks. A
// GET goes through Fetch, which tries a plain socket for http without a proxy and turns to WinHTTP
// when that route leaves the answer unhandled. The WinHTTP route is a Request object: construct
// it, test it, call Send, then ReadBody or ContentLength. Stopping rests on disconnected_ and on
// lock_, which guards the handle in current_, so that another thread can close a request or shut a
// socket on which a call is blocked. The flag is not cleared again, so a stopped client stays
// stopped.
constexpr DWORD kChunkSize = 256 * 1024;
constexpr wchar_t kAgent[] = L"DialWard Update/1.0";

// Path holds path and query in one string, the form in which both routes take them.
struct UrlParts {
  std::wstring Host;
  INTERNET_PORT Port = 0;
  std::wstring Path;
  bool Secure = false;
};

std::optional<UrlParts> Crack(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  // A length of -1 with a null pointer makes WinHttpCrackUrl point into url instead of copying.
  // The pieces are not null-terminated, so they must be read with their lengths and while url
  // lives.
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  // The empty test comes first because a length of 0 would tell WinHttpCrackUrl to count the
  // string itself.
  if (url.empty() || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return std::nullopt;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;
  UrlParts result;
  result.Host.assign(parts.lpszHostName, parts.dwHostNameLength);
  result.Port = parts.nPort;
  if (parts.lpszUrlPath) result.Path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The extra part brings its own "?" or "#", so it is joined without a separator.
  if (parts.lpszExtraInfo) result.Path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (result.Path.empty()) result.Path = L"/";
  result.Secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  if (result.Host.empty()) return std::nullopt;
  return result;
}

// Sole owner of a WinHTTP handle: closes it on destruction or Reset, unless Release has handed it
// on. Copying is barred because two owners would close the same handle twice.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
  ~InternetHandle() {
    if (handle_) WinHttpCloseHandle(handle_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET Get() const { return handle_; }
  HINTERNET Release() { return std::exchange(handle_, nullptr); }
  void Reset(HINTERNET handle) {
    if (handle_) WinHttpCloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HINTERNET handle_;
};

// Asks twice: the first call has no buffer and fails with the size needed, the second fetches the
// text. A missing header fails with another error, so it gives an empty string, as does one above
// 64 KB.
std::wstring QueryText(HINTERNET request, DWORD what) {
  DWORD bytes = 0;
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0 || bytes > 64 * 1024) return {};
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  // The size query counted the terminating null, the successful call does not: "OK" is sized at 6
  // bytes and comes back as 4, so this cuts the null off.
  text.resize(bytes / sizeof(wchar_t));
  return text;
}

// Takes plain decimal digits only; a sign, a space or an empty text gives nullopt, so the caller
// treats the length as not announced.
std::optional<uint64_t> ParseLength(const std::wstring& text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const wchar_t c : text) {
    // The bound is 1844674407370955160, the largest value that can take any further digit without
    // wrapping: times ten plus 9 it is 18446744073709551609, still within 64 bits.
    if (c < L'0' || c > L'9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - L'0');
  }
  return value;
}

// Measures first and converts into a string of exactly that size. The input length is passed
// explicitly, so no terminating null is counted; a failed measurement returns 0 and gives an empty
// string.
std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
  std::string out(static_cast<size_t>(std::max(length, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
  return out;
}

// The basic credentials as a header sent with the request itself. A proxy that asked for them
// only after a request body had started would otherwise close the connection while the body is
// still being written, and the request could not be answered.
std::wstring ProxyAuthorization(const ProxySettings& proxy) {
  if (!proxy.Use || !proxy.Authenticate) return {};
  const std::string pair = Utf8(proxy.User) + ":" + Utf8(proxy.Password);
  DWORD length = 0;
  const auto* bytes = reinterpret_cast<const BYTE*>(pair.data());
  // Without the no-CRLF flag the encoder would add line breaks, and a line break ends a header.
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  if (!CryptBinaryToStringW(bytes, static_cast<DWORD>(pair.size()), flags, nullptr, &length) || length == 0) return {};
  std::wstring encoded(length, L'\0');
  if (!CryptBinaryToStringW(bytes, static_cast<DWORD>(pair.size()), flags, encoded.data(), &length)) return {};
  // The size query includes the terminating null, the conversion's count does not. For user a and
  // password b, "a:b" is sized at 5 characters and ends as the 4 of "YTpi".
  encoded.resize(length);
  return L"Proxy-Authorization: Basic " + encoded + L"\r\n";
}

// A boundary that does not occur in ordinary files: fixed text and this process's random bits.
std::string Boundary() {
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  char text[64] = {};
  // The fixed text has 20 characters and the padded numbers 8 and 16, so the 44 in total fit the
  // buffer with their null.
  snprintf(text, sizeof(text), "----DialWardBoundary%08lx%016llx", GetCurrentProcessId(),
           static_cast<unsigned long long>(counter.QuadPart));
  return text;
}

}  // namespace

// One request on its own connection, registered with the client while it lives so that
// Disconnect can close it from another thread.
class THttpClient::Request {
 public:
  // Each early return leaves request_ null, which is why callers test the object before using it.
  Request(THttpClient& client, const wchar_t* method, const std::wstring& url) : client_(client) {
    const auto parts = Crack(url);
    if (!parts || !client.session_ || client.disconnected_) return;
    connection_.Reset(WinHttpConnect(client.session_, parts->Host.c_str(), parts->Port, 0));
    if (!connection_.Get()) return;
    InternetHandle request(WinHttpOpenRequest(connection_.Get(), method, parts->Path.c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                              parts->Secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request.Get()) return;
    // The time-out for the answer's start is an option of its own on some systems.
    DWORD receiveMs = client.timeouts_.ReceiveMs;
    // The result is ignored because the session already carries a receive time-out of the same
    // length.
    WinHttpSetOption(request.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receiveMs, sizeof(receiveMs));
    std::lock_guard guard(client.lock_);
    // Tested again under the lock: a Disconnect that ran since the first test found no handle to
    // close, so registering now would leave this request running. The local owner closes it on
    // this return.
    if (client.disconnected_) return;
    request_ = request.Release();
    // From here on, whoever finds the handle in current_ under the lock closes it, either the
    // destructor or Disconnect, so it is closed once.
    client.current_ = request_;
  }
  ~Request() {
    // This body runs before connection_ is destroyed, so the request is closed ahead of the
    // connection it belongs to.
    std::lock_guard guard(client_.lock_);
    // Disconnect closes the request itself when it comes first.
    if (request_ && client_.current_ == request_) {
      WinHttpCloseHandle(request_);
      client_.current_ = nullptr;
    }
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // request_ keeps its old value after Disconnect has closed the handle, so the flag has to be
  // part of the test.
  explicit operator bool() const { return request_ != nullptr && !client_.disconnected_; }

  // Sends the request (the body written by writeBody, of bodyLength bytes) and reads the answer's
  // status; a proxy that asks for credentials gets them once more, with the whole body again:
  // writeBody must write it from its start each time.
  bool Send(HttpReply& reply, const std::wstring& headers = {}, uint64_t bodyLength = 0,
            const std::function<bool(HINTERNET)>& writeBody = {}) {
    // The second round runs only after a 407 with credentials to offer. If that is answered with
    // 407 too, the loop ends and the caller finds 407 in reply.Status.
    for (int attempt = 0; attempt < 2 && *this; ++attempt) {
      if (client_.proxy_.Use && client_.proxy_.Authenticate) {
        WinHttpSetCredentials(request_, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                              client_.proxy_.User.c_str(), client_.proxy_.Password.c_str(), nullptr);
      }
      // WinHttpSendRequest takes the total length as a DWORD; unchecked, a body of 4294967296
      // bytes would be announced as 0.
      if (bodyLength > 0xFFFFFFFFull) return false;
      const std::wstring allHeaders = headers + ProxyAuthorization(client_.proxy_);
      if (!WinHttpSendRequest(request_, allHeaders.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : allHeaders.c_str(),
                              allHeaders.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0,
                              static_cast<DWORD>(bodyLength), 0)) {
        return false;
      }
      // The body goes out after the headers and before waiting for the answer, and must come to
      // exactly the bodyLength announced above.
      if (writeBody && !writeBody(request_)) return false;
      if (!WinHttpReceiveResponse(request_, nullptr)) return false;
      DWORD status = 0;
      DWORD size = sizeof(status);
      if (!WinHttpQueryHeaders(request_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        return false;
      }
      reply.Status = status;
      reply.StatusText = QueryText(request_, WINHTTP_QUERY_STATUS_TEXT);
      // Any other status ends the exchange with true, 404 and 500 included; judging reply.Status
      // is left to the caller.
      if (status != HTTP_STATUS_PROXY_AUTH_REQ || !client_.proxy_.Authenticate) return true;
    }
    return true;
  }

  // The length the answer announces, when it announces one.
  std::optional<uint64_t> ContentLength() const { return ParseLength(QueryText(request_, WINHTTP_QUERY_CONTENT_LENGTH)); }

  // Hands the body to sink chunk by chunk, with a progress report after each; the total, or
  // nullopt when reading failed, was stopped, or ended before the announced length.
  std::optional<uint64_t> ReadBody(const std::function<bool(const char*, DWORD)>& sink) {
    const auto announced = ContentLength();
    std::vector<char> buffer(kChunkSize);
    uint64_t total = 0;
    for (;;) {
      if (!*this) return std::nullopt;
      // While a whole chunk is still to come, reads take whole chunks (a read waits until its
      // buffer is full); otherwise asking what has arrived first makes the read return as soon as
      // data is there, so that progress, and a stop, follow a slow or short transfer closely.
      DWORD want = kChunkSize;
      // With 600 KB announced and full reads, two chunks of 256 KB are taken whole; with 88 KB
      // left the loop changes to asking what is available.
      if (!announced || *announced - total < kChunkSize) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request_, &available)) return std::nullopt;
        if (available == 0) break;
        want = std::min<DWORD>(available, kChunkSize);
      }
      DWORD read = 0;
      if (!WinHttpReadData(request_, buffer.data(), want, &read)) return std::nullopt;
      if (read == 0) break;
      total += read;
      // The sink goes first, so progress covers only bytes it has accepted; false from either ends
      // the transfer.
      if (!sink(buffer.data(), read) || !client_.Report(total)) return std::nullopt;
    }
    // Catches a body cut off early. With no announced length, the end of the data counts as
    // complete.
    if (announced && *announced != total) return std::nullopt;
    return total;
  }

 private:
  THttpClient& client_;
  InternetHandle connection_;
  HINTERNET request_ = nullptr;
};

THttpClient::THttpClient(const ProxySettings& proxy, HttpTimeouts timeouts)
    : proxy_(proxy), timeouts_(timeouts), plainSlot_(std::make_unique<TSocketSlot>()) {
  const bool named = proxy.Use && !proxy.Host.empty();
  // Port 0 stands for 80, so a proxy host "p" without a port becomes "p:80".
  const std::wstring proxyName = named ? proxy.Host + L":" + std::to_wstring(proxy.Port ? proxy.Port : 80) : L"";
  // If this fails, session_ stays null and each Request comes up empty, while a GET over the plain
  // socket can still run.
  session_ = WinHttpOpen(kAgent, named ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                         named ? proxyName.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  // A proxy without a host counts as none. Fetch, Send and ProxyAuthorization read this corrected
  // value, not the caller's.
  proxy_.Use = named;
  if (session_) {
    // The four values cover name resolution, connecting, sending and receiving, in that order.
    WinHttpSetTimeouts(session_, static_cast<int>(timeouts.ConnectMs), static_cast<int>(timeouts.ConnectMs),
                       static_cast<int>(timeouts.ReceiveMs), static_cast<int>(timeouts.ReceiveMs));
  }
}

THttpClient::~THttpClient() {
  Disconnect();
  if (session_) WinHttpCloseHandle(session_);
}

void THttpClient::Disconnect() {
  std::lock_guard guard(lock_);
  // Set under the same lock the Request constructor takes before registering: a request is either
  // found in current_ below or sees the flag and gives up. A repeated call finds current_ null and
  // closes nothing.
  disconnected_ = true;
  plainSlot_->ShutDown();
  if (current_) {
    WinHttpCloseHandle(current_);
    current_ = nullptr;
  }
}

bool THttpClient::Report(uint64_t transferred) {
  if (disconnected_) return false;
  // lock_ must not be held here: a refusing callback leads into Disconnect, which takes it, and a
  // std::mutex cannot be locked twice by one thread.
  if (progress_ && !progress_(transferred)) {
    Disconnect();
    return false;
  }
  return true;
}

std::optional<uint64_t> THttpClient::Fetch(const std::wstring& url, HttpReply& reply,
                                           const std::function<bool(const char*, DWORD)>& sink) {
  const auto parts = Crack(url);
  // https needs WinHTTP for its encryption, and a proxy needs it for the proxy handling, so both
  // skip the socket route.
  if (parts && !parts->Secure && !proxy_.Use && !disconnected_) {
    uint64_t received = 0;
    const PlainGetResult result = PlainHttpGet({parts->Host, parts->Port, parts->Path}, timeouts_, *plainSlot_, reply,
                                               [&](const char* data, size_t size, uint64_t total) {
                                                 received = total;
                                                 return sink(data, static_cast<DWORD>(size)) && Report(total);
                                               });
    // A connection shut by Disconnect may look like an answer that ended early or in time.
    if (result == PlainGetResult::Done && !disconnected_) return received;
    // Unhandled is returned before the sink has seen a byte, so WinHTTP can ask afresh without
    // delivering anything twice. After Failed the sink may hold part of the body, so there is no
    // second try.
    if (result != PlainGetResult::Unhandled) return std::nullopt;
  }
  Request request(*this, L"GET", url);
  if (!request || !request.Send(reply)) return std::nullopt;
  return request.ReadBody(sink);
}

std::optional<std::string> THttpClient::Get(const std::wstring& url, HttpReply& reply, size_t maxBytes) {
  std::string body;
  const auto total = Fetch(url, reply, [&](const char* data, DWORD size) {
    // body never grows past maxBytes, so the subtraction cannot wrap. With a bound of 100 and 90
    // bytes held, a chunk of 10 fits and one of 11 stops the transfer.
    if (size > maxBytes - body.size()) return false;
    body.append(data, size);
    return true;
  });
  if (!total) return std::nullopt;
  return body;
}

std::optional<uint64_t> THttpClient::GetToFile(const std::wstring& url, const std::wstring& path, HttpReply& reply) {
  // The file is emptied before the request starts, so a failed transfer leaves it empty or
  // partial. An error page is streamed into it like any other body, so the caller has to look at
  // reply.Status too.
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  return Fetch(url, reply, [&](const char* data, DWORD size) {
    DWORD written = 0;
    return WriteFile(file.Get(), data, size, &written, nullptr) && written == size;
  });
}

std::optional<uint64_t> THttpClient::HeadLength(const std::wstring& url, HttpReply& reply) {
  Request request(*this, L"HEAD", url);
  if (!request || !request.Send(reply)) return std::nullopt;
  // A missing header and one that is not a plain number both come out as 0.
  return request.ContentLength().value_or(0);
}

std::optional<std::string> THttpClient::PostFile(const std::wstring& url, const std::wstring& field,
                                                 const std::wstring& path, HttpReply& reply, size_t maxBytes) {
  // Sharing for reading only keeps writers out while the handle is open, so the size taken next
  // still holds when the body is streamed.
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size{};
  if (!file || !GetFileSizeEx(file.Get(), &size)) return std::nullopt;
  const std::wstring fileName = path.substr(path.find_last_of(L"\\/") + 1);
  const std::string boundary = Boundary();
  const std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + Utf8(field) +
                           "\"; filename=\"" + Utf8(fileName) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  const std::string tail = "\r\n--" + boundary + "--\r\n";
  // This sum is announced before the body, so it must match what the write function sends: with a
  // 44-character boundary, the tail alone adds 52 bytes.
  const uint64_t length = head.size() + static_cast<uint64_t>(size.QuadPart) + tail.size();
  const std::wstring headers =
      L"Content-Type: multipart/form-data; boundary=" + std::wstring(boundary.begin(), boundary.end()) + L"\r\n";

  Request request(*this, L"POST", url);
  if (!request) return std::nullopt;
  const auto write = [&](HINTERNET handle) {
    const auto put = [&](const char* data, DWORD bytes) {
      DWORD written = 0;
      return WinHttpWriteData(handle, data, bytes, &written) && written == bytes;
    };
    LARGE_INTEGER start{};
    // Send calls this again after a 407, when the file pointer stands at the end, so each pass
    // rewinds first.
    if (!SetFilePointerEx(file.Get(), start, nullptr, FILE_BEGIN)) return false;
    if (!put(head.data(), static_cast<DWORD>(head.size()))) return false;
    std::vector<char> buffer(kChunkSize);
    uint64_t sent = 0;
    for (DWORD read = 0; ReadFile(file.Get(), buffer.data(), kChunkSize, &read, nullptr) && read > 0;) {
      // Progress counts file bytes only, without head and tail, and starts over when the answer's
      // body is read.
      if (!put(buffer.data(), read) || !Report(sent += read)) return false;
    }
    // A read error and the end of the file both end the loop; the count tells them apart, and the
    // closing boundary goes out only after a complete file.
    return sent == static_cast<uint64_t>(size.QuadPart) && put(tail.data(), static_cast<DWORD>(tail.size()));
  };
  if (!request.Send(reply, headers, length, write)) return std::nullopt;
  std::string body;
  const auto total = request.ReadBody([&](const char* data, DWORD bytes) {
    if (bytes > maxBytes - body.size()) return false;
    body.append(data, bytes);
    return true;
  });
  if (!total) return std::nullopt;
  return body;
}

}  // namespace dw::update
