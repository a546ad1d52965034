// Service messages written to a client's message pipe; see SendToClient.h.
#include "SendToClient.h"

#include <cwchar>

#include "ClientsList.h"

namespace dw::service {
namespace {

// A decimal answer as a 64-bit integer; false for anything else.
bool ParseAnswer(const std::wstring& text, int64_t& value) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  // wcstoll sets errno on overflow but never clears it, so a stale error would reject a good
  // answer.
  errno = 0;
  value = wcstoll(text.c_str(), &end, 10);
  // "12x" stops at the x and fails; without digits, end stays at the start.
  return errno == 0 && end && *end == 0 && end != text.c_str();
}

}  // namespace

wchar_t CodeCharacter(uint8_t code) {
  const char byte = static_cast<char>(code);
  wchar_t unit = 0;
  // Unless exactly one UTF-16 unit results, the byte's own value is used.
  return MultiByteToWideChar(CP_ACP, 0, &byte, 1, &unit, 1) == 1 ? unit : static_cast<wchar_t>(code);
}

int64_t SendToClient(const std::wstring& text, DWORD threadId, int mode, DWORD timeoutMs) {
  if (mode < 0) threadId = GetCurrentThreadId();
  const auto connection = ClientsList().FindByThread(threadId);
  if (!connection) return kSendFailed;
  // Held from the write through the read, so that two threads' exchanges cannot take each other's
  // answers.
  std::lock_guard guard(connection->Lock);
  if (!connection->MessagePipe) return kSendFailed;
  TPipeInstance& pipe = *connection->MessagePipe;
  if (!pipe.WriteMessage(text, connection->EndRequest())) {
    connection->AskToEnd();
    return kSendFailed;
  }
  int64_t answer = 0;
  const std::wstring reply = pipe.ReadMessage(connection->EndRequest(), timeoutMs);
  // A reply that is not a number ends the connection just like a failed read.
  if (reply == kReadFailure || !ParseAnswer(reply, answer)) {
    connection->AskToEnd();
    return kSendFailed;
  }
  return answer;
}

}  // namespace dw::service
