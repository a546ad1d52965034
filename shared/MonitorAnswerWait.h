// How long a guard has to answer a question the service relays to it, and how long the guard's
// alert stays open for such a question.
//
// The message pipe carries one question and then its answer. The service gives up on an answer
// after its wait (the question is denied, the guard stays connected and the answer it still owes
// is read and dropped before the next message goes out). The guard closes its alert a little
// earlier, answering as the alert's close button does (deny), so that in the ordinary case its
// answer arrives in time, nothing is owed, and the guard is free for the next question.
#pragma once

#include <windows.h>

#include <optional>

namespace dw {

// The service's wait for a guard's answer.
inline constexpr DWORD kMonitorAnswerWaitMs = 60000;

// Tests shorten the wait with this environment variable (milliseconds). The service reads it only
// when it runs in its console mode, which an installation never uses; the guard lets it shorten
// its alerts only, whose expiry denies.
inline constexpr wchar_t kAnswerWaitTestVariable[] = L"DW_TEST_MONITOR_ANSWER_MS";
inline constexpr DWORD kShortestAnswerWaitMs = 2000;

// The wait the variable asks for; none when it is unset, not a decimal number, or outside
// kShortestAnswerWaitMs to kMonitorAnswerWaitMs.
std::optional<DWORD> TestAnswerWait();
// The same for a given text (the variable's value).
std::optional<DWORD> ParseAnswerWait(const wchar_t* text);

// How long the guard's alert stays open while the service waits `answerWaitMs`: five seconds less,
// or a quarter less for short waits, which leaves the answer time to travel.
DWORD AlertWaitFor(DWORD answerWaitMs);

}  // namespace dw
