// A GET over a plain socket, for http:// addresses reached without a proxy. WinHTTP as Wine has it
// moves a large body several times slower than the socket under it, and the update pass spends
// most of its time in such downloads; everything else (proxies, https, HEAD, uploads) stays with
// WinHTTP.
//
// The request is HTTP/1.0 with "Connection: close", so the body is either as long as the answer
// announces or ends with the connection, never chunked. An answer this path does not follow
// (1xx, a redirection, a transfer coding) comes back as Unhandled before any of its body reached
// the sink, and the caller asks WinHTTP instead.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "HttpClient.h"

namespace dw::update {

// Where another thread finds the socket of the transfer in progress to end it. The socket is shut
// down, not closed, so its handle stays the transfer's own until the transfer lets go of it.
class TSocketSlot {
 public:
  // False when the slot was shut already: the transfer must not start.
  bool Enter(uintptr_t socket);
  void Leave();
  void ShutDown();

 private:
  std::mutex lock_;
  uintptr_t socket_ = ~uintptr_t{0};
  bool shut_ = false;
};

enum class PlainGetResult { Done, Failed, Unhandled };

struct PlainGetTarget {
  std::wstring Host;
  uint16_t Port = 80;
  std::wstring PathAndQuery;  // as in the address: "/dir/file.bin?x=1"
};

// Hands the body to sink piece by piece with the total so far; sink answers false to stop. Done
// means the whole body arrived (as long as announced, or up to the connection's end).
PlainGetResult PlainHttpGet(const PlainGetTarget& target, const HttpTimeouts& timeouts, TSocketSlot& slot,
                            HttpReply& reply, const std::function<bool(const char*, size_t, uint64_t)>& sink);

}  // namespace dw::update
