// The local wall clock in seconds since 1970 and its text; see LocalClock.h.
#include "LocalClock.h"

#include <windows.h>

namespace dw::quarantine {
namespace {

constexpr int64_t kUnixEpochAsFileTime = 116444736000000000;  // 1970-01-01 in 100 ns units since 1601
constexpr int64_t kFileTimeUnitsPerSecond = 10000000;

}  // namespace

std::wstring LocalDateText(int64_t seconds) {
  const int64_t units = seconds * kFileTimeUnitsPerSecond + kUnixEpochAsFileTime;
  FILETIME asFileTime{static_cast<DWORD>(units & 0xFFFFFFFF), static_cast<DWORD>(units >> 32)};
  SYSTEMTIME time{};
  if (units < 0 || !FileTimeToSystemTime(&asFileTime, &time)) return {};
  wchar_t date[80] = {};
  wchar_t clock[80] = {};
  if (!GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, static_cast<int>(std::size(date))) ||
      !GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, clock, static_cast<int>(std::size(clock)))) {
    return {};
  }
  return std::wstring(date) + L" " + clock;
}

}  // namespace dw::quarantine
