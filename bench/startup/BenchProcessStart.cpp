// Benchmark: a process start (CreateProcess of a trivial program and the wait for its end) made by
// a process that carries the hook library while interception runs, against the same start with
// interception off, measured in one run.
//
//   bench_process_start.exe [starts per round]
//
// This process hosts the core (it never carries the library itself) and answers every question at
// once; it starts itself as the launcher ("launch" mode), which waits for the library when asked
// to, times its starts of bench_noop_child.exe and prints the median in microseconds.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "CoreExports.h"
#include "Handle.h"

#include "BenchClock.h"

namespace {

using dw::bench::Seconds;
using dw::bench::Median;

// Rounds alternate the two modes; each round's figure is the median of its starts.
constexpr int kRounds = 9;

std::wstring Self() {
  wchar_t path[MAX_PATH * 2] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
  return path;
}

// The small program whose start is timed: a console program that imports only kernel32, like
// most programs a user starts from a command line, built beside this benchmark.
std::wstring NoopChild() {
  const std::wstring self = Self();
  return self.substr(0, self.find_last_of(L'\\') + 1) + L"bench_noop_child.exe";
}

// Runs the program with the arguments and returns its exit code, or -1.
long RunProgram(const std::wstring& program, const std::wstring& arguments) {
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION information{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &information)) {
    return -1;
  }
  const dw::ScopedHandle process(information.hProcess);
  const dw::ScopedHandle thread(information.hThread);
  WaitForSingleObject(process.Get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.Get(), &code);
  return static_cast<long>(code);
}

int Launch(bool awaitLibrary, int starts) {
  if (awaitLibrary) {
    while (GetModuleHandleW(L"vthook.dll") == nullptr) Sleep(10);  // the core's sweep brings it
  }
  std::vector<double> times;
  for (int i = 0; i < starts; ++i) {
    const double begin = Seconds();
    if (RunProgram(NoopChild(), L"") != 0) return -1;
    times.push_back(Seconds() - begin);
  }
  return static_cast<int>(Median(times) * 1e6);
}

int32_t WINAPI AllowAtOnce(BYTE, DWORD, int32_t, int32_t) { return 1; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int starts = argc > 2 ? std::max(1, _wtoi(argv[2])) : 20;
  if (argc > 1 && std::wcscmp(argv[1], L"launch") == 0) return Launch(false, starts);
  if (argc > 1 && std::wcscmp(argv[1], L"launch-hooked") == 0) return Launch(true, starts);

  const int perRound = argc > 1 ? std::max(1, _wtoi(argv[1])) : 30;
  RegisterCallback(&AllowAtOnce);
  std::vector<double> baseline;
  std::vector<double> measured;
  for (int round = 0; round < kRounds; ++round) {
    baseline.push_back(static_cast<double>(RunProgram(Self(), L"launch " + std::to_wstring(perRound))));
    if (StartIDS() != 1) std::printf("warning: the library did not reach every process\n");
    measured.push_back(static_cast<double>(RunProgram(Self(), L"launch-hooked " + std::to_wstring(perRound))));
    if (StopIDS() != 1) std::printf("warning: the library stayed in some process\n");
    // Process starts under Wine fall into a fast and a slow mode from one run to the next; each
    // round shows which one it met.
    std::printf("round %d (ms): baseline %.2f, measured %.2f\n", round, baseline.back() / 1000.0, measured.back() / 1000.0);
  }
  // The figure compares the fastest rounds: Wine's slow mode (about 30 ms more per start) strikes
  // the unhooked rounds far more often than the hooked ones, so medians over the rounds would
  // flatter the library whenever it struck. The medians follow for reference.
  const auto line = [](const char* what, double base, double hooked) {
    std::printf("process start+wait from a hooked parent, %s (ms), baseline %.2f, measured %.2f, ratio %.2f\n", what,
                base / 1000.0, hooked / 1000.0, base > 0 ? hooked / base : 0.0);
  };
  line("fastest round", *std::min_element(baseline.begin(), baseline.end()),
       *std::min_element(measured.begin(), measured.end()));
  line("median round", Median(baseline), Median(measured));
  return 0;
}
