// Process memory and processor time; see ProcessFigures.h.
#include "ProcessFigures.h"

#include <psapi.h>
#include <tlhelp32.h>

#include "Handle.h"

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

namespace {

unsigned long long Ticks(const FILETIME& time) {
  return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

// Summed over the process's threads: Wine 8 answers GetProcessTimes for another process with the
// caller's own times, while the threads' times are read from the right process everywhere.
double CpuSeconds(HANDLE process) {
  const DWORD processId = GetProcessId(process);
  const dw::ScopedFileHandle threads(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  if (processId == 0 || !threads || !Thread32First(threads.Get(), &entry)) return -1.0;
  unsigned long long total = 0;
  do {
    if (entry.th32OwnerProcessID != processId) continue;
    const dw::ScopedHandle thread(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID));
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!thread || !GetThreadTimes(thread.Get(), &created, &ended, &kernel, &user)) return -1.0;
    total += Ticks(kernel) + Ticks(user);
  } while (Thread32Next(threads.Get(), &entry));
  return static_cast<double>(total) / 1e7;
}

}  // namespace dw::bench
