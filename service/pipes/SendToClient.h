// Service messages: one code character and a text written to a client's message pipe, answered
// by the client with one decimal integer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace dw::service {

// What a message to a client without message pipe, or a failed exchange, yields.
inline constexpr int64_t kSendFailed = -21555;
// Mode: address the client whose handler is the calling thread.
inline constexpr int kCallingThread = -1;

// How long a question to a monitor waits: a guard may be waiting for its user, but a guard that
// does not answer must not hold the alert lock and the core's question thread for good. After it
// the question is denied and that monitor's connection is ended (a late answer would otherwise be
// read as the answer to the next question).
inline constexpr DWORD kMonitorAnswerWaitMs = 60000;

// Sends `text` (which starts with its code character) to the client whose handler thread is
// `threadId` (or, with a negative mode, the calling thread) and returns its answer. A client that
// goes away, or does not answer within `timeoutMs`, ends the wait with kSendFailed and its
// connection.
int64_t SendToClient(const std::wstring& text, DWORD threadId, int mode = 0, DWORD timeoutMs = INFINITE);

// The code character of a message: the byte as the system ANSI code page reads it.
wchar_t CodeCharacter(uint8_t code);

}  // namespace dw::service
