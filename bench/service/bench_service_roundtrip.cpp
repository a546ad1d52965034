// Round trip of command 70 (one part, a short reply) through vthost.exe in console mode, against a
// raw round trip on a message-mode pipe served by a thread of this program: the same overlapped
// client calls, the server reading one message and writing one back.
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "BenchClock.h"
#include "Handle.h"
#include "PipeClient.h"

namespace {

constexpr int kRounds = 5;
constexpr int kTrips = 2000;
constexpr wchar_t kRawPipe[] = L"\\\\.\\PIPE\\dw_bench_raw_roundtrip";

// The baseline server: answers every message with an empty one until the client leaves.
void ServeRaw(HANDLE pipe) {
  std::vector<wchar_t> buffer(20000);
  ConnectNamedPipe(pipe, nullptr);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(wchar_t)), &read, nullptr)) return;
    DWORD written = 0;
    if (!WriteFile(pipe, buffer.data(), 2, &written, nullptr)) return;
  }
}

double TimeTrips(HANDLE pipe, const std::wstring& request) {
  const double start = dw::bench::Seconds();
  for (int i = 0; i < kTrips; ++i) {
    dwtest::WriteMessage(pipe, request);
    dwtest::ReadMessage(pipe, 10000);
  }
  return (dw::bench::Seconds() - start) / kTrips;
}

std::wstring Folder() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

}  // namespace

int wmain() {
  // The service, in the foreground.
  const std::wstring program = Folder() + L"vthost.exe";
  std::wstring commandLine = L"\"" + program + L"\" /console vtdialward";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &info)) {
    fwprintf(stderr, L"vthost.exe did not start\n");
    return 1;
  }
  dw::ScopedHandle service(info.hProcess);
  dw::ScopedHandle serviceThread(info.hThread);

  // The baseline pipe, with the same sizes and modes as the service's.
  dw::ScopedHandle server(CreateNamedPipeW(kRawPipe, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                           1, 40000, 40000, 0, nullptr));
  std::thread serving(ServeRaw, server.Get());
  dw::ScopedFileHandle raw(CreateFileW(kRawPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OVERLAPPED, nullptr));
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(raw.Get(), &mode, nullptr, nullptr);

  auto control = dwtest::OpenRole(L"BENCH@u@x_CONTROL", 20000);
  auto message = dwtest::OpenRole(L"BENCH@u@x_MESSAGE", 20000);
  if (control.reply != L"Connected" || message.reply != L"Connected" || !raw) {
    fwprintf(stderr, L"could not connect\n");
    TerminateProcess(service.Get(), 1);
    return 1;
  }
  std::wstring request;
  request.push_back(dwtest::CodeUnit(70));
  request.push_back(1);
  request.push_back(1);

  std::vector<double> rawTimes;
  std::vector<double> serviceTimes;
  for (int round = 0; round < kRounds; ++round) {
    rawTimes.push_back(TimeTrips(raw.Get(), request));
    serviceTimes.push_back(TimeTrips(control.pipe.Get(), request));
  }
  raw.Reset();
  serving.join();
  control.pipe.Reset();
  message.pipe.Reset();
  TerminateProcess(service.Get(), 0);

  const double baseline = dw::bench::Median(rawTimes);
  const double measured = dw::bench::Median(serviceTimes);
  wprintf(L"service request round trip (command 70), median of %d rounds of %d trips\n", kRounds, kTrips);
  wprintf(L"  baseline: raw message-mode pipe round trip  %8.1f us\n", baseline * 1e6);
  wprintf(L"  measured: command 70 through vthost.exe      %8.1f us\n", measured * 1e6);
  wprintf(L"  ratio: %.2f (goal: at most 1.50)\n", measured / baseline);
  return 0;
}
