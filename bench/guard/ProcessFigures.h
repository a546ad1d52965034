// What a running process costs: its private memory and the processor time it has used so far.
#pragma once

#include <windows.h>

#include <cstddef>

namespace dw::bench {

// Private bytes (PROCESS_MEMORY_COUNTERS_EX::PrivateUsage, or PagefileUsage where the system leaves
// that empty); 0 when they cannot be read.
size_t PrivateBytes(HANDLE process);

// Private bytes once they have stopped changing for a second (read every 250 ms, at most
// `limitMs` in all): a program that has just started or just finished some work settles first.
size_t SettledPrivateBytes(HANDLE process, DWORD limitMs);

// User and kernel time of the process's running threads together, in seconds; a negative value
// when they cannot be read. Threads that have ended no longer count.
double CpuSeconds(HANDLE process);

}  // namespace dw::bench
