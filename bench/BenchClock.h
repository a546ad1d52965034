// Timing helpers shared by the benchmarks: a monotonic clock in seconds and the median of rounds.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

namespace dw::bench {

inline double Seconds() {
  static const LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Rounds are noisy under Wine (wake-ups vary up to 2x); the median keeps one slow round out.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace dw::bench
