// A GET over a plain socket; see PlainHttpGet.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "PlainHttpGet.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "Handle.h"

namespace dw::update {
namespace {

// Fetches one URL over a TCP socket with an HTTP/1.0 request and passes the body on piece by
// piece. PlainHttpGet connects, enters the socket in the slot, sends the request, collects and
// parses the head, then streams what follows. Redirects, transfer codings and statuses below 200
// are reported as Unhandled before reply or the sink is touched, so the caller can repeat the
// request another way. Through the slot another thread can shut the socket under a blocked call;
// once shut, the slot admits no further socket.
constexpr size_t kPieceSize = 1024 * 1024;
constexpr size_t kHeadLimit = 64 * 1024;
constexpr int kReceiveBuffer = 4 * 1024 * 1024;
constexpr char kAgent[] = "DialWard Update/1.0";

// Tells UniqueResource that an empty socket is INVALID_SOCKET, not zero, and that closesocket
// releases it.
struct SocketTraits {
  using Type = SOCKET;
  static Type Invalid() { return INVALID_SOCKET; }
  static bool IsValid(Type s) { return s != INVALID_SOCKET; }
  static void Close(Type s) { closesocket(s); }
};
using ScopedSocket = UniqueResource<SocketTraits>;

class WinsockUse {
 public:
  WinsockUse() {
    WSADATA data{};
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockUse() {
    if (started_) WSACleanup();
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  explicit operator bool() const { return started_; }

 private:
  bool started_ = false;
};

// The slot holds the socket for exactly as long as this lives.
class SlotEntry {
 public:
  SlotEntry(TSocketSlot& slot, SOCKET socket) : slot_(slot), entered_(slot.Enter(socket)) {}
  ~SlotEntry() {
    // An entry that the slot refused has nothing to take back.
    if (entered_) slot_.Leave();
  }
  SlotEntry(const SlotEntry&) = delete;
  SlotEntry& operator=(const SlotEntry&) = delete;
  explicit operator bool() const { return entered_; }

 private:
  TSocketSlot& slot_;
  bool entered_;
};

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(std::max(length, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
  return out;
}

// Spaces, controls (CR and LF among them) and bytes outside ASCII would break or change the request
// line; they travel as %XX.
std::string EscapedPath(const std::wstring& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : Utf8(path)) {
    // A space becomes %20, and U+00E9, two bytes in UTF-8, becomes %C3%A9. A "%" passes unchanged,
    // so a path that is already escaped is not escaped twice.
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  // The request line needs a leading slash: "?a=1" is sent as "/?a=1", and an empty path as "/".
  return out.empty() || out[0] != '/' ? "/" + out : out;
}

// The host as a name lookup takes it: an IPv6 literal loses its brackets.
std::wstring LookupName(const std::wstring& host) {
  if (host.size() > 2 && host.front() == L'[' && host.back() == L']') return host.substr(1, host.size() - 2);
  return host;
}

std::string HostHeader(const PlainGetTarget& target) {
  std::string host = Utf8(target.Host);
  // Brackets keep an IPv6 address's colons apart from the port's: "::1" on port 8080 becomes
  // "[::1]:8080". Port 80 is the default and is left out.
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  if (target.Port != 80) host += ":" + std::to_string(target.Port);
  return host;
}

std::string RequestText(const PlainGetTarget& target) {
  // HTTP/1.0 with "Connection: close" asks for a body that ends with the connection and is not
  // chunked, since this reader decodes no transfer coding.
  return "GET " + EscapedPath(target.PathAndQuery) + " HTTP/1.0\r\nHost: " + HostHeader(target) +
         "\r\nUser-Agent: " + kAgent + "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
}

// Connects within the time left; a socket set up for blocking reads with the receive time-out.
ScopedSocket Connect(const PlainGetTarget& target, const HttpTimeouts& timeouts, TSocketSlot& slot) {
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* found = nullptr;
  if (GetAddrInfoW(LookupName(target.Host).c_str(), std::to_wstring(target.Port).c_str(), &hints, &found) != 0) {
    return {};
  }
  // The clock starts after the name lookup and is shared by all addresses, so later ones get only
  // the time that is left.
  const DWORD started = GetTickCount();
  ScopedSocket result;
  for (const ADDRINFOW* address = found; address && !result; address = address->ai_next) {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32
    // ms.
    const DWORD spent = GetTickCount() - started;
    if (spent >= timeouts.ConnectMs) break;
    ScopedSocket candidate(socket(address->ai_family, address->ai_socktype, address->ai_protocol));
    if (!candidate) continue;
    // Entered during the attempt so that ShutDown can reach it. Declared after candidate, it
    // leaves the slot before a failed socket is closed. A refusal means the slot is shut for good,
    // hence break, not continue.
    SlotEntry entry(slot, candidate.Get());
    if (!entry) break;
    // Non-blocking mode makes connect return at once, so that select can bound the wait.
    u_long nonBlocking = 1;
    if (ioctlsocket(candidate.Get(), FIONBIO, &nonBlocking) != 0) continue;
    if (connect(candidate.Get(), address->ai_addr, static_cast<int>(address->ai_addrlen)) != 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
      continue;
    }
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(candidate.Get(), &writable);
    FD_SET(candidate.Get(), &failed);
    const DWORD left = timeouts.ConnectMs - spent;
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
    timeval wait{static_cast<long>(left / 1000), static_cast<long>(left % 1000) * 1000};
    // Windows reports a failed connect in the third set, and select counts that as well, so a
    // result of 1 alone does not prove a connection.
    if (select(0, nullptr, &writable, &failed, &wait) != 1 || !FD_ISSET(candidate.Get(), &writable)) continue;
    int error = 0;
    int size = sizeof(error);
    if (getsockopt(candidate.Get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0 || error) {
      continue;
    }
    u_long blocking = 0;
    const DWORD receiveMs = timeouts.ReceiveMs;
    // Back to blocking mode, because SO_RCVTIMEO and SO_SNDTIMEO bound only blocking calls.
    if (ioctlsocket(candidate.Get(), FIONBIO, &blocking) != 0 ||
        setsockopt(candidate.Get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receiveMs),
                   sizeof(receiveMs)) != 0 ||
        setsockopt(candidate.Get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&receiveMs),
                   sizeof(receiveMs)) != 0) {
      continue;
    }
    // Left unchecked: the connection works with the default buffer too.
    setsockopt(candidate.Get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&kReceiveBuffer),
               sizeof(kReceiveBuffer));
    result = std::move(candidate);
  }
  FreeAddrInfoW(found);
  return result;
}

bool SendAll(SOCKET socket, const std::string& text) {
  for (size_t sent = 0; sent < text.size();) {
    const int chunk = static_cast<int>(std::min<size_t>(text.size() - sent, 64 * 1024));
    const int done = send(socket, text.data() + sent, chunk, 0);
    if (done <= 0) return false;
    // send may accept less than it was offered, so the loop goes on from what was really taken.
    sent += static_cast<size_t>(done);
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Header names ignore case; only A to Z are folded, by adding 32, so the result does not depend on
// the locale.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

std::optional<uint64_t> Digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    // The bound leaves room for one more digit of any value, so the next line cannot wrap.
    if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

struct AnswerHead {
  DWORD Status = 0;
  std::wstring StatusText;
  std::optional<uint64_t> Length;
  bool Coded = false;  // a Transfer-Encoding header
};

// The status line and headers (without the blank line that ends them); nullopt when malformed.
std::optional<AnswerHead> ParseHead(std::string_view head) {
  const size_t lineEnd = head.find("\r\n");
  const std::string_view statusLine = head.substr(0, lineEnd);
  // "HTTP/1.x NNN text"
  if (statusLine.size() < 12 || statusLine.substr(0, 7) != "HTTP/1." || statusLine[8] != ' ') return std::nullopt;
  // In "HTTP/1.1 404 Not Found" the code stands at positions 9 to 11 and the text starts at 13.
  const auto status = Digits(statusLine.substr(9, 3));
  if (!status || (statusLine.size() > 12 && statusLine[12] != ' ')) return std::nullopt;
  AnswerHead answer;
  answer.Status = static_cast<DWORD>(*status);
  // A line of just 12 characters has no text; the clamp keeps substr from throwing on a start past
  // the end.
  for (const char c : statusLine.substr(std::min<size_t>(statusLine.size(), 13))) {
    answer.StatusText += static_cast<wchar_t>(static_cast<unsigned char>(c));
  }
  // at stands on the CR LF before the next header. The last header has none after it, so end
  // becomes npos and the loop stops.
  for (size_t at = lineEnd; at != std::string_view::npos && at < head.size();) {
    const size_t start = at + 2;
    const size_t end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, end == std::string_view::npos ? head.npos : end - start);
    at = end;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (SameName(name, "Content-Length")) {
      const auto length = Digits(value);
      // Repeating the same length is accepted; two different ones make the body's end ambiguous,
      // so the head counts as malformed.
      if (!length || (answer.Length && *answer.Length != *length)) return std::nullopt;
      answer.Length = length;
    } else if (SameName(name, "Transfer-Encoding")) {
      answer.Coded = true;
    }
  }
  return answer;
}

}  // namespace

bool TSocketSlot::Enter(uintptr_t socket) {
  std::lock_guard guard(lock_);
  if (shut_) return false;
  socket_ = socket;
  return true;
}

void TSocketSlot::Leave() {
  std::lock_guard guard(lock_);
  // Must happen before the socket is closed, or ShutDown could act on a number the system has
  // since given to another socket.
  socket_ = INVALID_SOCKET;
}

void TSocketSlot::ShutDown() {
  std::lock_guard guard(lock_);
  shut_ = true;
  // Shuts the connection without closing the handle: a blocked recv returns, and the owning thread
  // still closes the socket itself.
  if (socket_ != INVALID_SOCKET) shutdown(static_cast<SOCKET>(socket_), SD_BOTH);
}

PlainGetResult PlainHttpGet(const PlainGetTarget& target, const HttpTimeouts& timeouts, TSocketSlot& slot,
                            HttpReply& reply, const std::function<bool(const char*, size_t, uint64_t)>& sink) {
  // Declared first so that Winsock is released last, after the socket has been closed.
  const WinsockUse winsock;
  if (!winsock) return PlainGetResult::Unhandled;
  ScopedSocket socket = Connect(target, timeouts, slot);
  if (!socket) return PlainGetResult::Failed;
  // Connect's own entry has ended by now, so the socket is entered again; a ShutDown in between
  // makes this entry fail.
  const SlotEntry entry(slot, socket.Get());
  if (!entry || !SendAll(socket.Get(), RequestText(target))) return PlainGetResult::Failed;

  std::vector<char> piece(kPieceSize);
  std::string head;
  size_t headEnd = std::string::npos;
  // The blank line may be split between two receives, so the search runs over all the text
  // gathered so far.
  while (headEnd == std::string::npos) {
    const int read = recv(socket.Get(), piece.data(), static_cast<int>(piece.size()), 0);
    if (read <= 0) return PlainGetResult::Failed;
    head.append(piece.data(), static_cast<size_t>(read));
    headEnd = head.find("\r\n\r\n");
    if (headEnd == std::string::npos && head.size() > kHeadLimit) return PlainGetResult::Failed;
  }
  // One receive can bring up to 1 MB, so the blank line may turn up beyond the limit without the
  // loop's own check having seen it.
  if (headEnd > kHeadLimit) return PlainGetResult::Failed;
  const auto answer = ParseHead(std::string_view(head).substr(0, headEnd));
  if (!answer) return PlainGetResult::Failed;
  if (answer->Coded || answer->Status < 200 || (answer->Status >= 300 && answer->Status < 400)) {
    return PlainGetResult::Unhandled;
  }
  reply.Status = answer->Status;
  reply.StatusText = answer->StatusText;

  // What came with the head is the body's first piece; bytes past an announced length are not ours.
  uint64_t total = 0;
  const auto take = [&](const char* data, size_t size) {
    // total never passes the announced length, so the subtraction cannot wrap. With 100 announced
    // and 90 taken, a piece of 25 is cut to 10.
    if (answer->Length) size = static_cast<size_t>(std::min<uint64_t>(size, *answer->Length - total));
    if (size == 0) return true;
    total += size;
    return sink(data, size, total);
  };
  // The 4 skips the blank line's CR LF CR LF. If nothing followed the head, take returns true
  // without calling the sink.
  if (!take(head.data() + headEnd + 4, head.size() - headEnd - 4)) return PlainGetResult::Failed;
  // An announced length of 0 skips the loop; without a length it runs until the server closes.
  while (!answer->Length || total < *answer->Length) {
    const int read = recv(socket.Get(), piece.data(), static_cast<int>(piece.size()), 0);
    // Negative covers errors and the receive time-out; 0 is the server's orderly close.
    if (read < 0) return PlainGetResult::Failed;
    if (read == 0) break;
    if (!take(piece.data(), static_cast<size_t>(read))) return PlainGetResult::Failed;
  }
  // Without an announced length the close itself marks the end; with one, a shorter body is a
  // failure.
  return !answer->Length || total == *answer->Length ? PlainGetResult::Done : PlainGetResult::Failed;
}

}  // namespace dw::update
