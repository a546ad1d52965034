// The waits for a guard's answer; see MonitorAnswerWait.h.
#include "MonitorAnswerWait.h"

#include <cwchar>

namespace dw {

namespace {

constexpr DWORD kAlertMarginMs = 5000;

}  // namespace

std::optional<DWORD> ParseAnswerWait(const wchar_t* text) {
  if (text == nullptr || *text < L'0' || *text > L'9') return std::nullopt;
  unsigned long long value = 0;
  for (const wchar_t* digit = text; *digit != 0; ++digit) {
    if (*digit < L'0' || *digit > L'9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(*digit - L'0');
    if (value > kMonitorAnswerWaitMs) return std::nullopt;
  }
  if (value < kShortestAnswerWaitMs) return std::nullopt;
  return static_cast<DWORD>(value);
}

std::optional<DWORD> TestAnswerWait() {
  wchar_t text[16] = {};
  const DWORD length = GetEnvironmentVariableW(kAnswerWaitTestVariable, text, ARRAYSIZE(text));
  if (length == 0 || length >= ARRAYSIZE(text)) return std::nullopt;
  return ParseAnswerWait(text);
}

DWORD AlertWaitFor(DWORD answerWaitMs) {
  const DWORD margin = answerWaitMs / 4 < kAlertMarginMs ? answerWaitMs / 4 : kAlertMarginMs;
  return answerWaitMs - margin;
}

}  // namespace dw
