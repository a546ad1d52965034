// Service messages written to a client's message pipe; see SendToClient.h.
#include "SendToClient.h"

#include <atomic>
#include <cwchar>
#include <vector>

#include "ClientsList.h"
#include "Handle.h"

namespace dw::service {
namespace {

std::atomic<DWORD>& AnswerWait() {
  static std::atomic<DWORD> wait{kMonitorAnswerWaitMs};
  return wait;
}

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

// The time left of one exchange's bound. GetTickCount (not its 64-bit form, which Windows XP
// lacks); the difference of two readings is right across its wrap.
class Deadline {
 public:
  explicit Deadline(DWORD timeoutMs) : timeout_(timeoutMs), start_(GetTickCount()) {}
  DWORD Remaining() const {
    if (timeout_ == INFINITE) return INFINITE;
    const DWORD passed = GetTickCount() - start_;
    return passed >= timeout_ ? 0 : timeout_ - passed;
  }

 private:
  DWORD timeout_;
  DWORD start_;
};

enum class ReadOutcome { Message, TimedOut, Broken };

// One message from the client, waiting at most `timeoutMs` and no longer once `stop` is set. A
// read that is given up is cancelled; an answer that completed it while it was being cancelled has
// been taken off the pipe and is returned, so a time-out never loses an answer (which would leave
// the owed-answer count wrong for good).
ReadOutcome ReadAnswer(HANDLE pipe, HANDLE stop, DWORD timeoutMs, std::wstring& text) {
  ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return ReadOutcome::Broken;
  std::vector<wchar_t> buffer(kMaxMessageBytes / sizeof(wchar_t));
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.Get();
  DWORD read = 0;
  // A message longer than the protocol allows fails here (ERROR_MORE_DATA): no answer is that long.
  if (!ReadFile(pipe, buffer.data(), kMaxMessageBytes, nullptr, &overlapped)) {
    if (GetLastError() != ERROR_IO_PENDING) return ReadOutcome::Broken;
    const HANDLE waits[] = {event.Get(), stop};
    const DWORD woke = WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, timeoutMs);
    if (woke != WAIT_OBJECT_0) {
      CancelIo(pipe);
      if (!GetOverlappedResult(pipe, &overlapped, &read, TRUE)) {
        const bool cancelled = GetLastError() == ERROR_OPERATION_ABORTED;
        return woke == WAIT_TIMEOUT && cancelled ? ReadOutcome::TimedOut : ReadOutcome::Broken;
      }
      text.assign(buffer.data(), read / sizeof(wchar_t));
      return ReadOutcome::Message;
    }
  }
  if (!GetOverlappedResult(pipe, &overlapped, &read, FALSE)) return ReadOutcome::Broken;
  text.assign(buffer.data(), read / sizeof(wchar_t));
  return ReadOutcome::Message;
}

// One exchange under the connection's lock: the owed answer first (read and dropped), then the
// message and its answer, all within `timeoutMs`. With `endWhenLate` a client that does not answer
// in time is ended as one that went away.
ClientAnswer Exchange(const std::wstring& text, TClientConnection& connection, DWORD timeoutMs, bool endWhenLate) {
  std::lock_guard guard(connection.Lock);
  const auto failed = [&] {
    connection.AskToEnd();
    return ClientAnswer{ClientAnswer::Outcome::Failed, kSendFailed};
  };
  const auto late = [&] { return endWhenLate ? failed() : ClientAnswer{ClientAnswer::Outcome::Late, kSendFailed}; };
  if (!connection.MessagePipe) return ClientAnswer{};
  TPipeInstance& pipe = *connection.MessagePipe;
  const Deadline deadline(timeoutMs);
  std::wstring reply;
  int64_t answer = 0;
  if (connection.AnswerOwed) {
    // The client is still busy with the message it owes the answer to: this one is not sent.
    switch (ReadAnswer(pipe.Handle(), connection.EndRequest(), deadline.Remaining(), reply)) {
      case ReadOutcome::Broken: return failed();
      case ReadOutcome::TimedOut: return late();
      case ReadOutcome::Message: break;
    }
    if (!ParseAnswer(reply, answer)) return failed();
    connection.AnswerOwed = false;  // dropped: its question was answered without it
  }
  if (!pipe.WriteMessage(text, connection.EndRequest())) return failed();
  switch (ReadAnswer(pipe.Handle(), connection.EndRequest(), deadline.Remaining(), reply)) {
    case ReadOutcome::Broken: return failed();
    case ReadOutcome::TimedOut:
      connection.AnswerOwed = true;
      return late();
    case ReadOutcome::Message: break;
  }
  if (!ParseAnswer(reply, answer)) return failed();
  return ClientAnswer{ClientAnswer::Outcome::Given, answer};
}

}  // namespace

DWORD MonitorAnswerWaitMs() { return AnswerWait().load(); }

void UseTestAnswerWait() {
  if (const auto wait = TestAnswerWait()) AnswerWait() = *wait;
}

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
  return Exchange(text, *connection, timeoutMs, true).value;
}

ClientAnswer AskClient(const std::wstring& text, DWORD threadId, DWORD timeoutMs) {
  const auto connection = ClientsList().FindByThread(threadId);
  if (!connection) return ClientAnswer{};
  return Exchange(text, *connection, timeoutMs, false);
}

}  // namespace dw::service
