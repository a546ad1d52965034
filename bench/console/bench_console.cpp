// Benchmark: the console (vtdialward.exe) against raw baselines taken in the same run.
//
//   bench_console.exe [rounds]
//
// 1. A scan of the engine benchmark's mixed tree through the console: from the window showing the
//    scan under way ("Abort scan") to the window showing its end. Baseline: the engine's own
//    ScanDirectory of the same tree with the same settings word and a message handler that does
//    nothing, in this process. Rounds alternate so that both meet the same file cache. The time
//    the scan-set dialog takes to go away is left out: without a window manager (the virtual
//    display of these machines) Wine waits two seconds for an active window it hides to be
//    withdrawn by the window manager, which no desktop does.
// 2. The window's responsiveness while it scans: a message sent to it every 20 ms, the worst time
//    until it was handled.
// 3. The console's start: from CreateProcess to its window visible. Baseline: a plain window
//    program of the same size (plain_start.exe) started the same way. Printed beside it, without
//    a goal: the time until the window answers a message, when every page is built and the engine
//    is loaded.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "ConsoleDriver.h"
#include "EngineApi.h"
#include "MixedTree.h"
#include "ProductRegistry.h"

namespace {

using dw::bench::Median;
using dw::bench::Seconds;
using namespace consoletest;

constexpr int kDefaultRounds = 3;
constexpr int32_t kConsoleSettings = 0x01 | 0x08 | 0x10 | 0x20;  // the scan-set dialog's defaults
constexpr DWORD kPingEveryMs = 20;
constexpr DWORD kScanLimitMs = 10 * 60 * 1000;

std::wstring Folder() { return dw::test::ProgramFolder(); }

int32_t WINAPI IgnoreMessage(uint8_t, const wchar_t*) { return 0; }

// ---- The engine alone.

class EngineBaseline {
 public:
  EngineBaseline() : module_(LoadLibraryW((Folder() + L"engine.dll").c_str())) {
    valid_ = module_ && api_.Bind(module_).empty();
    if (!valid_) return;
    api_.Init();
    api_.SetMessageHandler(&IgnoreMessage);
  }
  bool Valid() const { return valid_; }
  double Scan(const std::wstring& root) {
    api_.SetScanSettings(kConsoleSettings);
    const double start = Seconds();
    api_.ScanDirectory((L"|" + root + L"|").c_str());
    return Seconds() - start;
  }

 private:
  HMODULE module_;  // stays loaded: the engine's threads may outlive a scan
  dw::engine::Exports api_;
  bool valid_ = false;
};

// ---- The console.

struct ConsoleScan {
  bool valid = false;
  double seconds = 0.0;
  double worstDelay = 0.0;  // seconds
  std::string error;
};

ConsoleScan ScanThroughConsole(const ConsoleProcess& console, HWND window, const std::wstring& root) {
  ConsoleScan scan;
  const ScanSet set = PrepareScanSet(console, window, root, false);
  if (!set.error.empty()) return {false, 0, 0, set.error};
  // The buttons are found once: looking for them by caption asks the system for every control's
  // text, which, repeated while the console scans, would slow the scan down.
  const HWND ok = FindControl(set.dialog, L"Button", L"OK");
  const HWND abort = FindControl(window, L"Button", L"Abort scan");
  const HWND scanButton = FindControl(window, L"Button", L"Scan for dialers");
  if (!ok || !abort || !scanButton) return {false, 0, 0, "the scan page's buttons were not found"};
  PostClick(ok);
  // The scan has begun once "Abort scan" shows; the end once it is gone again. The looks are
  // spaced out: each asks the system, which the scan needs too.
  const double clicked = Seconds();
  while (!Visible(abort) && Seconds() - clicked < 60.0) Sleep(1);
  const double start = Seconds();
  double lastPing = 0.0;
  while (!Visible(scanButton) || Visible(abort)) {
    if (Seconds() - start > kScanLimitMs / 1000.0) return {false, 0, 0, "the scan did not end"};
    const double now = Seconds();
    if (now - lastPing >= kPingEveryMs / 1000.0) {
      DWORD_PTR ignored = 0;
      SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
      scan.worstDelay = std::max(scan.worstDelay, Seconds() - now);
      lastPing = now;
    }
    Sleep(5);
  }
  scan.seconds = Seconds() - start;
  scan.valid = true;
  return scan;
}

// ---- Start-up.

struct StartTime {
  double shown = -1.0;  // from CreateProcess to a visible window of the class
  double ready = -1.0;  // to that window answering a sent message: its start-up work is done
};

StartTime StartUntilReady(const std::wstring& program, const wchar_t* className, HANDLE* process) {
  std::wstring line = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  StartTime time;
  const double start = Seconds();
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, Folder().c_str(), &startup, &info)) {
    return time;
  }
  CloseHandle(info.hThread);
  *process = info.hProcess;
  while (Seconds() - start < 60.0) {
    const HWND window = FindWindowW(className, nullptr);
    if (window && IsWindowVisible(window)) {
      time.shown = Seconds() - start;
      DWORD_PTR ignored = 0;
      if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &ignored)) time.ready = Seconds() - start;
      return time;
    }
    if (WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0) return time;
    Sleep(1);
  }
  return time;
}

void CloseStarted(const wchar_t* className, HANDLE process) {
  if (const HWND window = FindWindowW(className, nullptr)) PostMessageW(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process, 30000) != WAIT_OBJECT_0) TerminateProcess(process, 1);
  CloseHandle(process);
}

struct StartTimes {
  std::vector<double> shown;
  std::vector<double> ready;
};

StartTimes MeasureStarts(const std::wstring& program, const wchar_t* className, int rounds) {
  StartTimes times;
  for (int round = -1; round < rounds; ++round) {  // round -1 warms the file cache
    HANDLE process = nullptr;
    const StartTime time = StartUntilReady(program, className, &process);
    if (process) CloseStarted(className, process);
    if (time.shown < 0 || time.ready < 0) return {};
    if (round < 0) continue;
    times.shown.push_back(time.shown);
    times.ready.push_back(time.ready);
  }
  return times;
}

void PrintRounds(const char* what, const std::vector<double>& seconds) {
  std::printf("  %s rounds (ms):", what);
  for (const double value : seconds) std::printf(" %.1f", value * 1e3);
  std::printf("\n");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int rounds = argc > 1 ? std::max(1, _wtoi(argv[1])) : kDefaultRounds;
  dw::SetProductKey(dw::kDialWardProductKey);
  // A stored update keeps the console's first-start question away.
  dw::WriteSetting(L"LastUpdated", L"|" + std::to_wstring(time(nullptr)) + L"|");

  EngineBaseline engine;
  if (!engine.Valid()) {
    std::printf("engine.dll could not be loaded\n");
    return 1;
  }
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring root = std::wstring(temp) + L"dw_bench_console_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  const uint64_t bytes = dw::bench::BuildTree(root, dw::bench::ReadFileBytes(Folder() + L"engine.dll"));

  std::vector<double> alone, throughConsole, delays;
  std::string failure;
  {
    ConsoleProcess console;
    const HWND window = console.Window();
    if (!window) failure = "the console did not show its window";
    for (int round = -1; round < rounds && failure.empty(); ++round) {  // round -1 warms the cache
      const double engineSeconds = engine.Scan(root);
      const ConsoleScan scan = ScanThroughConsole(console, window, root);
      if (!scan.valid) failure = scan.error;
      if (round < 0 || !scan.valid) continue;
      alone.push_back(engineSeconds);
      throughConsole.push_back(scan.seconds);
      delays.push_back(scan.worstDelay);
    }
  }
  dw::bench::RemoveTree(root);
  const StartTimes plainStarts = MeasureStarts(Folder() + L"plain_start.exe", L"DwBenchPlainStart", 5);
  const StartTimes consoleStarts = MeasureStarts(Folder() + L"vtdialward.exe", kConsoleClass, 5);
  if (!failure.empty() || alone.empty() || plainStarts.shown.empty() || consoleStarts.shown.empty()) {
    std::printf("the benchmark could not take every figure: %s\n", failure.empty() ? "a start failed" : failure.c_str());
    return 1;
  }

  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::printf("console scan: %.0f MB of mixed files, from the scan's start shown to its end shown, median of %d rounds\n", mb,
              rounds);
  PrintRounds("engine alone", alone);
  PrintRounds("console", throughConsole);
  std::printf("  baseline: the engine's ScanDirectory   %.3f s\n", Median(alone));
  std::printf("  measured: the scan through the console %.3f s\n", Median(throughConsole));
  std::printf("  ratio: %.2f (goal: at most 1.15)\n", Median(throughConsole) / Median(alone));
  std::printf("console responsiveness while scanning: a message sent every %lu ms\n", kPingEveryMs);
  std::printf("  measured: worst delay %.1f ms (goal: at most 100 ms)\n",
              *std::max_element(delays.begin(), delays.end()) * 1e3);
  std::printf("console start: from CreateProcess to the window visible, median of 5\n");
  PrintRounds("plain window", plainStarts.shown);
  PrintRounds("console", consoleStarts.shown);
  std::printf("  baseline: a plain window of the same size %.1f ms\n", Median(plainStarts.shown) * 1e3);
  std::printf("  measured: vtdialward.exe                  %.1f ms\n", Median(consoleStarts.shown) * 1e3);
  std::printf("  ratio: %.2f (goal: at most 1.50)\n", Median(consoleStarts.shown) / Median(plainStarts.shown));
  std::printf("console ready: from CreateProcess to the window answering a message (every page built, the engine\n"
              "  loaded; the window shows before), median of 5, no goal\n");
  PrintRounds("plain window", plainStarts.ready);
  PrintRounds("console", consoleStarts.ready);
  std::printf("  ratio: %.2f\n", Median(consoleStarts.ready) / Median(plainStarts.ready));
  return 0;
}
