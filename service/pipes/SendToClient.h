// Service messages: one code character and a text written to a client's message pipe, answered
// by the client with one decimal integer.
//
// The message pipe carries one message and then its answer, in that order. When the service stops
// waiting for an answer (a guard that leaves a question open past the wait), the client still owes
// it, and it will come before the answer to anything sent later. So the connection remembers the
// owed answer, and the next exchange on that pipe first reads and drops it (within that exchange's
// own bound) and only then writes its message: a late answer is never taken for the answer to a
// later message, and at most one unanswered message is ever queued towards a client.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "MonitorAnswerWait.h"

namespace dw::service {

// What a message to a client without message pipe, or a failed exchange, yields.
inline constexpr int64_t kSendFailed = -21555;
// Mode: address the client whose handler is the calling thread.
inline constexpr int kCallingThread = -1;

using dw::kMonitorAnswerWaitMs;

// How long a question to a monitor waits: kMonitorAnswerWaitMs, unless the console mode took a
// shorter wait for tests (UseTestAnswerWait).
DWORD MonitorAnswerWaitMs();
// Console mode only: takes the wait the test environment asks for, if any.
void UseTestAnswerWait();

// Sends `text` (which starts with its code character) to the client whose handler thread is
// `threadId` (or, with a negative mode, the calling thread) and returns its answer. A client that
// goes away, or does not answer within `timeoutMs`, ends the wait with kSendFailed and its
// connection.
int64_t SendToClient(const std::wstring& text, DWORD threadId, int mode = 0, DWORD timeoutMs = INFINITE);

// A question to a monitor, which may wait for its user. Unlike SendToClient, a monitor that does
// not answer within `timeoutMs` keeps its connection: the question is Late and its answer, when it
// comes, is dropped.
struct ClientAnswer {
  enum class Outcome { Given, Late, Failed };
  Outcome outcome = Outcome::Failed;
  int64_t value = kSendFailed;  // the answer when Given
};
ClientAnswer AskClient(const std::wstring& text, DWORD threadId, DWORD timeoutMs);

// The code character of a message: the byte as the system ANSI code page reads it.
wchar_t CodeCharacter(uint8_t code);

}  // namespace dw::service
