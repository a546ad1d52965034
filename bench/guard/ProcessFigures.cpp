// Process memory and processor time; see ProcessFigures.h.
#include "ProcessFigures.h"

#include <psapi.h>

namespace dw::bench {

size_t PrivateBytes(HANDLE process) {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters))) return 0;
  // The commit charge: Windows reports it in both fields; Wine 8 fills only PagefileUsage (with the
  // process's resident anonymous memory and its swapped-out part) and leaves PrivateUsage 0.
  return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

size_t SettledPrivateBytes(HANDLE process, DWORD limitMs) {
  constexpr DWORD kStepMs = 250;
  constexpr int kSteadyReads = 4;
  size_t last = PrivateBytes(process);
  int steady = 0;
  for (DWORD waited = 0; waited < limitMs && steady < kSteadyReads; waited += kStepMs) {
    if (WaitForSingleObject(process, kStepMs) != WAIT_TIMEOUT) return 0;  // it ended
    const size_t now = PrivateBytes(process);
    steady = now == last ? steady + 1 : 0;
    last = now;
  }
  return last;
}

double CpuSeconds(HANDLE process) {
  FILETIME created{}, ended{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &ended, &kernel, &user)) return -1.0;
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

}  // namespace dw::bench
