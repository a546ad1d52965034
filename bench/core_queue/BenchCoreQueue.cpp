// Benchmark: a question through the event queue (record to the core, its callback answering at
// once, answer back) against a raw message-pipe round trip of the same 16 bytes between the same
// two processes, measured in one run.
//
//   bench_core_queue.exe [round trips per round]
//
// This process hosts the core's queue and a plain pipe server that echoes each message, a thread
// per pipe instance; it starts itself again as the asking process ("ask" mode), which times
// both sides in alternating rounds and prints the medians. Wake-ups under Wine vary a lot between
// moments, so each round runs both sides back to back.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "BehaviorEvents.h"
#include "CoreExports.h"
#include "EventRecord.h"
#include "Handle.h"
#include "Interception.h"
#include "QueueClient.h"

#include "BenchClock.h"

namespace {

using dw::bench::Seconds;
using dw::bench::Median;

constexpr int kRounds = 9;
constexpr DWORD kRecordLength = dw::events::kBehaviorRecordLength;

// ---- Host side.

int32_t WINAPI AllowAtOnce(BYTE, DWORD, int32_t, int32_t) { return dw::kAnswerAllow; }

constexpr int kRawInstances = 4;  // one kept connection, and always one listening for new ones

// One instance of a plain pipe server: listens, echoes each message until the client goes, and
// listens again. Several of them keep one instance listening while others serve.
DWORD WINAPI EchoInstance(void* parameter) {
  const auto* path = static_cast<const std::wstring*>(parameter);
  const dw::ScopedFileHandle pipe(CreateNamedPipeW(path->c_str(), PIPE_ACCESS_DUPLEX,
                                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                                   PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr));
  if (!pipe) return 1;
  for (;;) {
    if (ConnectNamedPipe(pipe.Get(), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
      unsigned char message[64];
      DWORD got = 0;
      DWORD written = 0;
      while (ReadFile(pipe.Get(), message, sizeof(message), &got, nullptr) &&
             WriteFile(pipe.Get(), message, got, &written, nullptr)) {
      }
    }
    DisconnectNamedPipe(pipe.Get());
  }
}

int Host(int roundTrips) {
  RegisterCallback(&AllowAtOnce);
  if (!dw::core::StartQueue()) {
    std::printf("the event queue could not be started\n");
    return 1;
  }
  const std::wstring rawPipe = L"\\\\.\\pipe\\dw_bench_raw_" + std::to_wstring(GetCurrentProcessId());
  // The asking process waits for the raw pipe to appear, so it cannot start too early. The
  // instances' threads end with the process.
  for (int i = 0; i < kRawInstances; ++i) {
    dw::ScopedHandle(CreateThread(nullptr, 0, &EchoInstance, const_cast<std::wstring*>(&rawPipe), 0, nullptr));
  }

  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" ask " + rawPipe + L" " + std::to_wstring(roundTrips) +
                            L" " + dw::core::QueueName();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
    std::printf("the asking process could not be started\n");
    return 1;
  }
  const dw::ScopedHandle process(info.hProcess), thread(info.hThread);
  WaitForSingleObject(process.Get(), INFINITE);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.Get(), &exitCode);
  dw::core::StopQueue();
  return static_cast<int>(exitCode);
}

// ---- Asking side.

dw::ScopedFileHandle OpenRaw(const std::wstring& path) {
  for (;;) {
    dw::ScopedFileHandle pipe(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (pipe) {
      DWORD mode = PIPE_READMODE_MESSAGE;
      if (!SetNamedPipeHandleState(pipe.Get(), &mode, nullptr, nullptr)) return {};
      return pipe;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_PIPE_BUSY && error != ERROR_FILE_NOT_FOUND) return {};
    WaitNamedPipeW(path.c_str(), 1000);
  }
}

bool RawRoundTrip(HANDLE pipe, dw::events::BehaviorRecord& record) {
  DWORD got = 0;
  return TransactNamedPipe(pipe, &record, kRecordLength, &record, kRecordLength, &got, nullptr) &&
         got == kRecordLength;
}

// The same exchange as two calls, in case the system serves that faster than the combined one.
bool RawWriteThenRead(HANDLE pipe, dw::events::BehaviorRecord& record) {
  DWORD done = 0;
  return WriteFile(pipe, &record, kRecordLength, &done, nullptr) && ReadFile(pipe, &record, kRecordLength, &done, nullptr) &&
         done == kRecordLength;
}

bool Question(dw::hook::EventQueueClient& client, dw::events::BehaviorRecord& record) {
  record.answer = dw::events::kAnswerAsSent;
  return client.Send(&record, kRecordLength) == dw::hook::QueueStatus::Answered && record.answer == dw::kAnswerAllow;
}

struct Figure {
  const char* what;
  std::vector<double> baseline;  // microseconds per operation, one value per round
  std::vector<double> measured;
};

void Print(const Figure& figure) {
  const double baseline = Median(figure.baseline);
  const double measured = Median(figure.measured);
  std::printf("%s: baseline %.1f us, measured %.1f us, ratio %.2f\n", figure.what, baseline, measured,
              measured / baseline);
}

int Ask(const std::wstring& rawPath, int roundTrips, const std::wstring& queue) {
  auto record = dw::events::MakeBehaviorRecord(dw::ID_DIALER, GetCurrentProcessId());
  int failures = 0;
  dw::hook::EventQueueClient kept;
  kept.Configure(queue.c_str(), 0);
  const dw::ScopedFileHandle raw = OpenRaw(rawPath);
  if (!raw || !Question(kept, record)) {
    std::printf("no connection to the queue or the raw pipe\n");
    return 1;
  }

  Figure keptFigure{"first-time question over the kept connection (16-byte record, callback answers at once) vs raw "
                    "message-pipe round trip",
                    {}, {}};
  Figure connectFigure{"first question of a new process (connect, question, close) vs raw connect, round trip, close",
                       {}, {}};
  auto timeEach = [&](auto&& operation) {
    const double start = Seconds();
    for (int i = 0; i < roundTrips; ++i) {
      if (!operation()) ++failures;
    }
    return (Seconds() - start) * 1e6 / roundTrips;
  };
  for (int round = 0; round < kRounds; ++round) {
    // Alternate the order so that neither side always runs on a warmer cache.
    const bool rawFirst = round % 2 == 0;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == rawFirst) {
        const double transact = timeEach([&] { return RawRoundTrip(raw.Get(), record); });
        const double writeRead = timeEach([&] { return RawWriteThenRead(raw.Get(), record); });
        keptFigure.baseline.push_back(std::min(transact, writeRead));
        connectFigure.baseline.push_back(timeEach([&] {
          const dw::ScopedFileHandle fresh = OpenRaw(rawPath);
          return fresh && RawRoundTrip(fresh.Get(), record);
        }));
      } else {
        keptFigure.measured.push_back(timeEach([&] { return Question(kept, record); }));
        connectFigure.measured.push_back(timeEach([&] {
          dw::hook::EventQueueClient fresh;
          fresh.Configure(queue.c_str(), 0);
          return Question(fresh, record);
        }));
      }
    }
  }
  Print(keptFigure);
  Print(connectFigure);
  if (failures != 0) std::printf("%d round trips failed\n", failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 5 && std::wcscmp(argv[1], L"ask") == 0) return Ask(argv[2], std::max(1, _wtoi(argv[3])), argv[4]);
  return Host(argc > 1 ? std::max(1, _wtoi(argv[1])) : 200);
}
