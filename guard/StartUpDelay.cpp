// The start-up wait for the service; see StartUpDelay.h.
#include "StartUpDelay.h"

#include <cwctype>

#include "GuardLibraries.h"
#include "GuardMessages.h"
#include "Handle.h"
#include "OsUnit.h"
#include "ServiceManager.h"

namespace dw::guard {

namespace {

constexpr LONGLONG kTimerUnitsPerSecond = 10'000'000;  // waitable timers count 100 ns

std::wstring Trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return {};
  const size_t last = text.find_last_not_of(L" \t");
  return text.substr(first, last - first + 1);
}

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// The decimal number of the text (blanks around it allowed), 0 when it is no number; capped at a
// day so that a long run of digits cannot wrap around.
DWORD SecondsValue(const std::wstring& text) {
  const std::wstring value = Trimmed(text);
  DWORD seconds = 0;
  for (wchar_t c : value) {
    if (c < L'0' || c > L'9') return 0;
    seconds = seconds * 10 + static_cast<DWORD>(c - L'0');
    if (seconds > 86400) return 86400;
  }
  return seconds;
}

}  // namespace

std::optional<DWORD> DelaySeconds(const std::vector<std::wstring>& arguments) {
  for (const std::wstring& argument : arguments) {
    const size_t equals = argument.find(L'=');
    const std::wstring name = Upper(Trimmed(argument.substr(0, equals)));
    if (name == L"/D" || name == L"/DELAY") {
      return equals == std::wstring::npos ? 0 : SecondsValue(argument.substr(equals + 1));
    }
  }
  return std::nullopt;
}

WaitStep StepAfterWake(bool timeUp, bool activationSet, DWORD serviceState) {
  if (timeUp || ServiceHasStarted(serviceState)) return WaitStep::End;
  if (!activationSet) return WaitStep::GoOn;
  // Without a service the manager knows of, the event is all there is to go by.
  return serviceState == 0 ? WaitStep::End : WaitStep::IgnoreActivation;
}

void TStartUpWait::Begin(HWND guardWindow, const std::vector<std::wstring>& arguments) {
  guardWindow_ = guardWindow;
  try {
    const auto seconds = DelaySeconds(arguments);
    if (seconds && !IsWindows9x(GetOperatingSystem()) && !ServiceHasStarted(ServiceStateOf(kServiceName))) {
      deadline_.Reset(CreateWaitableTimerW(nullptr, TRUE, nullptr));
      poll_.Reset(CreateWaitableTimerW(nullptr, FALSE, nullptr));
      LARGE_INTEGER due{};
      due.QuadPart = -static_cast<LONGLONG>(*seconds) * kTimerUnitsPerSecond;  // negative: relative to now
      LARGE_INTEGER firstPoll{};
      firstPoll.QuadPart = -static_cast<LONGLONG>(kServicePollMs) * (kTimerUnitsPerSecond / 1000);
      if (deadline_ && poll_ && SetWaitableTimer(deadline_.Get(), &due, 0, nullptr, nullptr, FALSE) &&
          SetWaitableTimer(poll_.Get(), &firstPoll, kServicePollMs, nullptr, nullptr, FALSE)) {
        handles_[0] = deadline_.Get();
        handles_[1] = poll_.Get();
        count_ = 2;
        // The event only hastens the end: when another program made it first and shuts the guard
        // out, or the account may not make objects in the global namespace, the poll still sees
        // the service start.
        activated_.Reset(CreateEventW(nullptr, TRUE, FALSE, kServiceActivatedEvent));
        if (activated_ && ResetEvent(activated_.Get())) {
          handles_[count_++] = activated_.Get();
        } else {
          activated_.Reset();
        }
        waiting_ = true;
        return;
      }
      // Without the timers there is nothing to wait on: the pipe is tried at once.
      Finish();
      return;
    }
  } catch (...) {
  }
  // Posted to this guard's own window, not looked up by class, so no other window can receive it.
  PostMessageW(guardWindow_, kMsgDeferredStartUp, 0, 0);
}

void TStartUpWait::Signalled() {
  if (!waiting_) return;
  // The deadline timer resets itself only when set again and the event only when reset, so both
  // still tell whether they were signalled; the poll timer is used up by the wait that woke.
  const bool timeUp = WaitForSingleObject(deadline_.Get(), 0) == WAIT_OBJECT_0;
  const bool activationSet = activated_ && WaitForSingleObject(activated_.Get(), 0) == WAIT_OBJECT_0;
  switch (StepAfterWake(timeUp, activationSet, ServiceStateOf(kServiceName))) {
    case WaitStep::End:
      Finish();
      return;
    case WaitStep::IgnoreActivation:
      // Not reset and waited on again: whoever set it could set it as often as it likes.
      activated_.Reset();
      count_ = 2;
      handles_[2] = nullptr;
      return;
    case WaitStep::GoOn:
      return;
  }
}

void TStartUpWait::Finish() {
  waiting_ = false;
  count_ = 0;
  activated_.Reset();
  poll_.Reset();
  deadline_.Reset();
  try {
    FrameworkLibrary::Instance().InitializeClientPipe();
  } catch (...) {
  }
  PostMessageW(guardWindow_, kMsgDeferredStartUp, 0, 0);
}

}  // namespace dw::guard
