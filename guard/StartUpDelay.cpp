// The start-up wait for the service; see StartUpDelay.h.
#include "StartUpDelay.h"

#include <cwctype>

#include "GuardLibraries.h"
#include "GuardMessages.h"
#include "Handle.h"
#include "OsUnit.h"
#include "mutex_global.h"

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

void TStartUpWait::Begin(HWND guardWindow, const std::vector<std::wstring>& arguments) {
  guardWindow_ = guardWindow;
  try {
    const bool serviceRunning = static_cast<bool>(OpenGlobalMutex(kServiceMutex));
    const auto seconds = DelaySeconds(arguments);
    if (!serviceRunning && !IsWindows9x(GetOperatingSystem()) && seconds) {
      activated_.Reset(CreateEventW(nullptr, TRUE, FALSE, kServiceActivatedEvent));
      timer_.Reset(CreateWaitableTimerW(nullptr, TRUE, nullptr));
      LARGE_INTEGER due{};
      due.QuadPart = -static_cast<LONGLONG>(*seconds) * kTimerUnitsPerSecond;  // negative: relative to now
      if (activated_ && timer_ && ResetEvent(activated_.Get()) &&
          SetWaitableTimer(timer_.Get(), &due, 0, nullptr, nullptr, FALSE)) {
        handles_[0] = activated_.Get();
        handles_[1] = timer_.Get();
        waiting_ = true;
        return;
      }
      // Without the event or the timer there is nothing to wait on: the pipe is tried at once.
      Finish();
      return;
    }
  } catch (...) {
  }
  // Posted to this guard's own window, not looked up by class, so no other window can receive it.
  PostMessageW(guardWindow_, kMsgDeferredStartUp, 0, 0);
}

void TStartUpWait::Finish() {
  waiting_ = false;
  activated_.Reset();
  timer_.Reset();
  try {
    FrameworkLibrary::Instance().InitializeClientPipe();
  } catch (...) {
  }
  PostMessageW(guardWindow_, kMsgDeferredStartUp, 0, 0);
}

}  // namespace dw::guard
