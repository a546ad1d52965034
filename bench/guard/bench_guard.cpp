// Benchmark: the tray guard (vtdwsentry.exe) against raw baselines taken in the same run.
//
//   bench_guard.exe [rounds]
//
// 1. A dial's alert: from the dialer's RasDialW call to the guard's alert being visible. Baseline:
//    the same dialer's call answered at once by the same core (hosted by this program in "host"
//    mode, whose callback allows at once), plus a plain window of the alert's size created and
//    shown by a waiting process (plain_window.exe), seen the same way.
// 2. "Ok": from the click on "Ok" (with "Allow" checked) to the dialer's call returning. Baseline:
//    the same question round trip.
//    Both are taken a second time with the processors kept awake (a thread of this program spinning
//    at idle priority): on a virtual machine a processor that has halted takes a millisecond and
//    more to wake. The question wakes one long-waiting thread (the host's); the click wakes two
//    (the guard's main thread, then the dialer, which has waited since the alert showed), so on
//    halted processors "Ok" pays that price once more than its baseline.
// 3. The idle guard, intercepting and settled: its private bytes against those of a minimal tray
//    program (tray_baseline.exe), and the processor time of both over an idle period.
//
// The dialer reads the machine-wide performance counter just before and just after its call and
// reports both once the call has returned, so its own output never falls inside a timed span.
// This program reads the same counter when it sees a window visible (the same watch for the alert
// and the baseline window, see ShownWindowWatch.h) and just before it sends the click on "Ok". So
// the "Ok" figure ends when the call returns in the dialer, not when this program has read the
// dialer's output or seen it end, which would add a process's ending to both sides.
//
// The guard and the baseline host serve the same machine-wide event queue, so they cannot run side
// by side: the baselines are taken before and after the guard's rounds, whose rounds are pooled.
//
//   bench_guard.exe host <ready event> <stop event>   hosts core.dll, answering every question at once
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "BenchClock.h"
#include "CoreApi.h"
#include "GuardDriver.h"
#include "GuardMessages.h"
#include "Handle.h"
#include "ProcessFigures.h"
#include "RunProcess.h"
#include "ShownWindowWatch.h"

namespace {

using dw::bench::Median;
using dw::bench::Seconds;

constexpr int kDefaultRounds = 9;
constexpr DWORD kIdleMs = 5000;
constexpr DWORD kSettleLimitMs = 30000;
constexpr DWORD kDialLimitMs = 180000;
constexpr DWORD kAllowAtOnce = 1;
constexpr wchar_t kTrayClass[] = L"DwBenchTrayBaseline";
constexpr wchar_t kPlainClass[] = L"DwBenchPlainWindow";

std::wstring Folder() { return dw::test::ProgramFolder(); }

std::wstring OwnName(const wchar_t* what) {
  return std::wstring(L"dw_bench_guard_") + what + L"_" + std::to_wstring(GetCurrentProcessId());
}

// Seconds on the clock of dw::bench::Seconds() for a reading of the performance counter.
double CounterSeconds(long long count) {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count) / static_cast<double>(frequency.QuadPart);
}

dw::ScopedHandle Start(const std::wstring& program, const std::wstring& arguments) {
  std::wstring line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, Folder().c_str(), &startup, &info)) {
    return {};
  }
  dw::ScopedHandle thread(info.hThread);
  return dw::ScopedHandle(info.hProcess);
}

// ---- The dialer.

struct TimedDial {
  bool valid = false;
  long long result = -1;
  double began = 0.0;  // on the clock of dw::bench::Seconds()
  double ended = 0.0;
};

TimedDial ReadDial(const std::string& output) {
  TimedDial dial;
  const auto results = dw::test::ReadActorReport(output, "dial").results;
  const auto began = dw::test::ReadActorReport(output, "began").results;
  const auto ended = dw::test::ReadActorReport(output, "ended").results;
  if (results.size() != 1 || began.size() != 1 || ended.size() != 1) return dial;
  return {true, results[0], CounterSeconds(began[0]), CounterSeconds(ended[0])};
}

// One dial of the dialer on a thread of its own; `finished` is set when the dialer has ended.
class DialerRun {
 public:
  DialerRun() : finished_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = std::thread([this] {
      output_ = dw::test::RunProcess(L"\"" + Folder() + L"dialer.exe\" dial 1 timed", kDialLimitMs).output;
      SetEvent(finished_.Get());
    });
  }
  ~DialerRun() { Join(); }
  HANDLE Finished() const { return finished_.Get(); }
  TimedDial Join() {
    if (thread_.joinable()) thread_.join();
    return ReadDial(output_);
  }

 private:
  dw::ScopedHandle finished_;
  std::string output_;
  std::thread thread_;
};

// Keeps one processor from halting while it lives.
class AwakeProcessors {
 public:
  AwakeProcessors() {
    spinner_ = std::thread([this] {
      SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
      while (!stop_.load(std::memory_order_relaxed)) YieldProcessor();
    });
  }
  ~AwakeProcessors() {
    stop_ = true;
    spinner_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread spinner_;
};

// ---- Baseline: the question answered at once by the same core.

int32_t WINAPI AllowAtOnce(BYTE, DWORD, int32_t, int32_t) { return kAllowAtOnce; }

int Host(const wchar_t* readyName, const wchar_t* stopName) {
  const dw::ScopedHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, readyName));
  const dw::ScopedHandle stop(OpenEventW(SYNCHRONIZE, FALSE, stopName));
  // Stays loaded until the process ends, as in the guard: the core's threads run until then.
  const HMODULE core = LoadLibraryW((Folder() + L"core.dll").c_str());
  dw::core::Exports api;
  if (!ready || !stop || core == nullptr || !api.Bind(core).empty()) return 2;
  api.RegisterCallback(&AllowAtOnce);
  if (api.StartIDS() != 1) std::printf("warning: the hook library did not reach every process\n");
  SetEvent(ready.Get());
  WaitForSingleObject(stop.Get(), INFINITE);
  api.StopIDS();
  return 0;
}

// The dialer's call with the core's callback answering at once, in seconds per round.
std::vector<double> AnsweredAtOnce(int rounds) {
  std::vector<double> times;
  const std::wstring readyName = OwnName(L"ready");
  const std::wstring stopName = OwnName(L"stop");
  const dw::ScopedHandle ready(CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
  const dw::ScopedHandle stop(CreateEventW(nullptr, TRUE, FALSE, stopName.c_str()));
  wchar_t self[MAX_PATH * 2] = {};
  GetModuleFileNameW(nullptr, self, ARRAYSIZE(self));
  const dw::ScopedHandle host = Start(self, L"host " + readyName + L" " + stopName);
  const HANDLE started[] = {ready.Get(), host.Get()};
  if (!ready || !stop || !host || WaitForMultipleObjects(2, started, FALSE, 120000) != WAIT_OBJECT_0) {
    std::printf("the baseline host of core.dll did not start\n");
    return times;
  }
  for (int round = -1; round < rounds; ++round) {  // round -1 warms up
    DialerRun run;
    const TimedDial dial = run.Join();
    if (!dial.valid || dial.result == guardtest::kDialDenied) {
      std::printf("a dial under the baseline host failed\n");
      times.clear();
      break;
    }
    if (round >= 0) times.push_back(dial.ended - dial.began);
  }
  SetEvent(stop.Get());
  WaitForSingleObject(host.Get(), 120000);
  return times;
}

// ---- Baseline: a plain window of the alert's size, created and shown by a waiting process.

struct PlainWindowTimes {
  std::vector<double> shown;   // from the request to the window visible, seconds per round
  std::vector<double> closed;  // WM_CLOSE sent until it returned, with the window gone
};

// The closing is no baseline of any goal; it is printed beside the "Ok" figure, which holds the
// alert's own closing (see Run).
PlainWindowTimes PlainWindow(int rounds) {
  PlainWindowTimes times;
  const std::wstring showName = OwnName(L"show");
  const dw::ScopedHandle show(CreateEventW(nullptr, FALSE, FALSE, showName.c_str()));
  const dw::ScopedHandle shower =
      Start(Folder() + L"plain_window.exe", showName + L" " + std::to_wstring(GetCurrentProcessId()));
  if (!show || !shower) {
    std::printf("plain_window.exe did not start\n");
    return {};
  }
  for (int round = -1; round < rounds; ++round) {  // round -1 waits for the program's start
    const double asked = Seconds();
    SetEvent(show.Get());
    const dw::bench::ShownWindow shown = dw::bench::WaitUntilShown(kPlainClass, nullptr, 60000, shower.Get());
    if (!shown.window) {
      std::printf("the plain window did not show\n");
      times = {};
      break;
    }
    DWORD_PTR ignored = 0;
    const double closing = Seconds();
    SendMessageTimeoutW(shown.window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 10000, &ignored);
    if (round >= 0) {
      times.shown.push_back(shown.at - asked);
      times.closed.push_back(Seconds() - closing);
    }
  }
  TerminateProcess(shower.Get(), 0);
  WaitForSingleObject(shower.Get(), 10000);
  return times;
}

// ---- Memory and processor time of an idle program.

struct IdleFigures {
  size_t privateBytes = 0;
  double cpuSeconds = -1.0;  // over kIdleMs
};

IdleFigures Idle(HANDLE process) {
  IdleFigures figures;
  figures.privateBytes = dw::bench::SettledPrivateBytes(process, kSettleLimitMs);
  const double before = dw::bench::CpuSeconds(process);
  if (WaitForSingleObject(process, kIdleMs) != WAIT_TIMEOUT) return {};
  const double after = dw::bench::CpuSeconds(process);
  if (before >= 0 && after >= 0) figures.cpuSeconds = after - before;
  return figures;
}

IdleFigures TrayBaseline() {
  const dw::ScopedHandle tray = Start(Folder() + L"tray_baseline.exe", L"");
  if (!tray || WaitForInputIdle(tray.Get(), 60000) != 0 ||
      !guardtest::WaitFor([] { return FindWindowW(kTrayClass, nullptr) != nullptr; }, 60000)) {
    std::printf("tray_baseline.exe did not start\n");
    return {};
  }
  const IdleFigures figures = Idle(tray.Get());
  PostMessageW(FindWindowW(kTrayClass, nullptr), WM_CLOSE, 0, 0);
  if (WaitForSingleObject(tray.Get(), 30000) != WAIT_OBJECT_0) TerminateProcess(tray.Get(), 1);
  return figures;
}

// ---- The guard.

struct GuardFigures {
  IdleFigures idle;
  size_t privateBytesAfterAlerts = 0;
  std::vector<double> alertShown;  // the dialer's call to the alert visible, seconds per round
  std::vector<double> okToReturn;  // the click on "Ok" to the call's return
  std::vector<double> okToReturnAwake;  // the same, with the processors kept awake
  double firstAlertShown = 0;      // the warm-up round's, whose question builds the alert window
};

// One dial answered through the alert; false when something did not happen as it should.
bool AlertRound(GuardFigures& figures, bool counted, bool awake = false) {
  DialerRun run;
  const dw::bench::ShownWindow shown =
      dw::bench::WaitUntilShown(dw::guard::kAlertWindowClass, dw::guard::kAlertCaption, kDialLimitMs, run.Finished());
  if (!shown.window) {
    std::printf("no alert showed for the dial\n");
    return false;
  }
  HWND allow = nullptr;
  HWND ok = nullptr;
  guardtest::WaitFor(
      [&] {
        allow = guardtest::FindControl(shown.window, L"Button", L"Allow");
        ok = guardtest::FindControl(shown.window, L"Button", L"Ok");
        return allow != nullptr && ok != nullptr;
      },
      10000);
  if (!allow || !ok) {
    std::printf("the alert has no \"Allow\" or \"Ok\"\n");
    return false;
  }
  SendMessageW(allow, BM_CLICK, 0, 0);
  // A person's choice and their click on "Ok" are never a microsecond apart: the alert finishes
  // drawing the new choice before the click comes, as it would for them.
  Sleep(100);
  const double clicked = Seconds();
  SendMessageW(ok, BM_CLICK, 0, 0);
  const TimedDial dial = run.Join();
  if (!dial.valid || dial.result == guardtest::kDialDenied) {
    std::printf("the allowed dial did not run\n");
    return false;
  }
  // The next round's watch must see that round's alert, not this one still on its way out.
  guardtest::WaitFor([&] { return !IsWindowVisible(shown.window); }, 10000);
  if (awake) {
    figures.okToReturnAwake.push_back(dial.ended - clicked);
  } else if (counted) {
    figures.alertShown.push_back(shown.at - dial.began);
    figures.okToReturn.push_back(dial.ended - clicked);
  } else {
    figures.firstAlertShown = shown.at - dial.began;
  }
  return true;
}

bool Guard(int rounds, GuardFigures& figures) {
  guardtest::GuardProcess guard(Folder());
  if (!guard.Handle() || !guard.Intercepting()) {
    std::printf("the guard did not start intercepting\n");
    return false;
  }
  figures.idle = Idle(guard.Handle());
  for (int round = -1; round < rounds; ++round) {  // round -1 warms up
    if (!AlertRound(figures, round >= 0)) return false;
  }
  {
    const AwakeProcessors awake;
    for (int round = 0; round < rounds; ++round) {
      if (!AlertRound(figures, true, true)) return false;
    }
  }
  figures.privateBytesAfterAlerts = dw::bench::SettledPrivateBytes(guard.Handle(), kSettleLimitMs);
  return guard.Close();
}

// ---- Printing.

void PrintRounds(const char* what, const std::vector<double>& seconds) {
  std::printf("  %s rounds (us):", what);
  for (const double value : seconds) std::printf(" %.0f", value * 1e6);
  std::printf("\n");
}

template <typename... Parts>
std::vector<double> Pooled(const Parts&... parts) {
  std::vector<double> all;
  (all.insert(all.end(), parts.begin(), parts.end()), ...);
  return all;
}

double Kib(size_t bytes) { return static_cast<double>(bytes) / 1024.0; }

int Run(int rounds) {
  const IdleFigures tray = TrayBaseline();
  const PlainWindowTimes plainBefore = PlainWindow(rounds);
  const std::vector<double> questionBefore = AnsweredAtOnce(rounds);
  GuardFigures guard;
  const bool guardRan = Guard(rounds, guard);
  const PlainWindowTimes plainAfter = PlainWindow(rounds);
  const std::vector<double> questionAfter = AnsweredAtOnce(rounds);
  std::vector<double> questionAwake;
  {
    const AwakeProcessors awake;
    questionAwake = AnsweredAtOnce(rounds);
  }
  if (tray.privateBytes == 0) std::printf("the tray baseline's private bytes could not be read\n");
  if (!guardRan || tray.privateBytes == 0 || plainBefore.shown.empty() || plainAfter.shown.empty() ||
      questionBefore.empty() || questionAfter.empty() || questionAwake.empty()) {
    std::printf("the benchmark could not take every figure\n");
    return 1;
  }

  const std::vector<double> plain = Pooled(plainBefore.shown, plainAfter.shown);
  const std::vector<double> plainClosed = Pooled(plainBefore.closed, plainAfter.closed);
  const std::vector<double> question = Pooled(questionBefore, questionAfter);
  const double questionTime = Median(question);
  const double plainTime = Median(plain);
  const double alertTime = Median(guard.alertShown);
  const double okTime = Median(guard.okToReturn);

  std::printf("guard alert: the dialer's RasDialW call to the alert visible, median of %d rounds\n", rounds);
  std::printf("  baseline: question answered at once %.1f us + plain window shown %.1f us = %.1f us\n",
              questionTime * 1e6, plainTime * 1e6, (questionTime + plainTime) * 1e6);
  std::printf("  measured: the guard's alert visible   %.1f us\n", alertTime * 1e6);
  std::printf("  ratio: %.2f (goal: at most 2.00)\n", alertTime / (questionTime + plainTime));
  PrintRounds("question (before, after the guard)", question);
  PrintRounds("plain window (before, after the guard)", plain);
  PrintRounds("alert", guard.alertShown);
  // The guard builds its alert window at the first question, not while it waits idle in the tray.
  std::printf("  for reference: the first alert (window built)  %.1f us\n", guard.firstAlertShown * 1e6);

  std::printf("guard \"Ok\": the click on \"Ok\" (\"Allow\" checked) to the dialer's call returning, "
              "median of %d rounds\n",
              rounds);
  std::printf("  baseline: question answered at once   %.1f us\n", questionTime * 1e6);
  std::printf("  measured: \"Ok\" to the call's return   %.1f us\n", okTime * 1e6);
  std::printf("  ratio: %.2f (goal: at most 2.00)\n", okTime / questionTime);
  PrintRounds("\"Ok\"", guard.okToReturn);
  const double okAwake = Median(guard.okToReturnAwake);
  const double questionAwakeTime = Median(questionAwake);
  std::printf("  with the processors kept awake: \"Ok\" %.1f us against the question %.1f us, ratio %.2f\n",
              okAwake * 1e6, questionAwakeTime * 1e6, okAwake / questionAwakeTime);
  PrintRounds("\"Ok\", processors awake", guard.okToReturnAwake);
  PrintRounds("question, processors awake", questionAwake);
  // The alert closes inside the click, before the guard answers; where closing a window is slow
  // (Wine without a window manager waits up to 2 s for one to withdraw it), so is "Ok".
  std::printf("  for reference: closing the plain window  %.1f us\n", Median(plainClosed) * 1e6);

  std::printf("guard idle memory: private bytes, intercepting and settled\n");
  std::printf("  baseline: minimal tray program   %.0f KiB\n", Kib(tray.privateBytes));
  std::printf("  measured: vtdwsentry.exe         %.0f KiB (%.0f KiB after the alerts)\n", Kib(guard.idle.privateBytes),
              Kib(guard.privateBytesAfterAlerts));
  std::printf("  ratio: %.2f (goal: at most 1.50)\n",
              static_cast<double>(guard.idle.privateBytes) / static_cast<double>(tray.privateBytes));

  std::printf("guard idle processor time over %.1f s\n", kIdleMs / 1000.0);
  std::printf("  baseline: minimal tray program   %.1f ms\n", tray.cpuSeconds * 1e3);
  std::printf("  measured: vtdwsentry.exe         %.1f ms (%.2f %% of the period)\n", guard.idle.cpuSeconds * 1e3,
              guard.idle.cpuSeconds * 1e5 / kIdleMs);
  std::printf("  goal: none used while idle\n");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && std::wcscmp(argv[1], L"host") == 0) return Host(argv[2], argv[3]);
  return Run(argc > 1 ? std::max(1, _wtoi(argv[1])) : kDefaultRounds);
}
