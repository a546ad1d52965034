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

void WaitForService(DWORD seconds) {
  ScopedHandle activated(CreateEventW(nullptr, TRUE, FALSE, kServiceActivatedEvent));
  ScopedHandle timer(CreateWaitableTimerW(nullptr, TRUE, nullptr));
  if (!activated || !timer) return;
  ResetEvent(activated.Get());
  LARGE_INTEGER due{};
  due.QuadPart = -static_cast<LONGLONG>(seconds) * kTimerUnitsPerSecond;  // negative: relative to now
  if (!SetWaitableTimer(timer.Get(), &due, 0, nullptr, nullptr, FALSE)) return;
  const HANDLE either[] = {activated.Get(), timer.Get()};
  WaitForMultipleObjects(2, either, FALSE, INFINITE);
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

void RunStartUp(HWND guardWindow, const std::vector<std::wstring>& arguments) {
  try {
    const bool serviceRunning = static_cast<bool>(OpenGlobalMutex(kServiceMutex));
    if (!serviceRunning && !IsWindows9x(GetOperatingSystem())) {
      if (const auto seconds = DelaySeconds(arguments)) {
        WaitForService(*seconds);
        FrameworkLibrary::Instance().InitializeClientPipe();
      }
    }
  } catch (...) {
  }
  // Posted to this guard's own window, not looked up by class, so no other window can receive it.
  PostMessageW(guardWindow, kMsgDeferredStartUp, 0, 0);
}

}  // namespace dw::guard
