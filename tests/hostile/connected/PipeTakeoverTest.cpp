// While the service is away, an attacker (this program, from a folder of its own) takes the
// service's pipe name and waits for the guard's client library, which comes back on its own to
// connect again. The library opens the pipe, finds that its server is not the suite's service and
// closes it without a byte: no role name, no process id, nothing the attacker could answer or
// impersonate. The attacker's messages to the guard's window meanwhile do not make its tray icon
// claim protection. Once the attacker has gone and the service is back, the guard is a monitor
// again, its tray icon shows protection on and the next dial raises its alert.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "ConsoleService.h"
#include "GuardDriver.h"
#include "Handle.h"
#include "ProductRegistry.h"
#include "RulesHelper.h"

namespace {

using namespace guardtest;
using dw::ScopedHandle;

std::wstring SuiteFolder() { return Folder() + L"suite\\"; }

// Holds the service's pipe name and takes every client that opens it, counting the clients and
// the bytes they send before they close.
class Squatter {
 public:
  Squatter() : stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    pipe_.Reset(CreateNamedPipeW(dwtest::kServicePipe, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                 40000, 40000, 0, nullptr));
    if (pipe_) thread_ = std::thread([this] { Serve(); });
  }
  ~Squatter() { Stop(); }

  bool Holding() const { return pipe_.Valid(); }
  void Stop() {
    SetEvent(stop_.Get());
    if (thread_.joinable()) thread_.join();
    pipe_.Reset();
  }
  int Visits() const { return visits_; }
  long long Bytes() const { return bytes_; }

 private:
  // Waits for an overlapped step or the stop; false on the stop or a failure.
  bool Finish(OVERLAPPED& overlapped, BOOL started, DWORD waitMs, DWORD& moved) {
    if (!started && GetLastError() != ERROR_IO_PENDING) return GetLastError() == ERROR_PIPE_CONNECTED;
    const HANDLE waits[] = {overlapped.hEvent, stop_.Get()};
    if (WaitForMultipleObjects(2, waits, FALSE, waitMs) != WAIT_OBJECT_0) {
      CancelIo(pipe_.Get());
      GetOverlappedResult(pipe_.Get(), &overlapped, &moved, TRUE);
      return false;
    }
    return GetOverlappedResult(pipe_.Get(), &overlapped, &moved, FALSE) != FALSE || GetLastError() == ERROR_MORE_DATA;
  }

  void Serve() {
    const ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    while (WaitForSingleObject(stop_.Get(), 0) == WAIT_TIMEOUT) {
      OVERLAPPED connect{};
      connect.hEvent = event.Get();
      ResetEvent(event.Get());
      DWORD moved = 0;
      if (!Finish(connect, ConnectNamedPipe(pipe_.Get(), &connect), INFINITE, moved)) {
        if (WaitForSingleObject(stop_.Get(), 0) != WAIT_TIMEOUT) break;
        DisconnectNamedPipe(pipe_.Get());
        continue;
      }
      ++visits_;
      // Whatever the client sends before it closes (or within five seconds).
      for (;;) {
        char buffer[4096];
        OVERLAPPED read{};
        read.hEvent = event.Get();
        ResetEvent(event.Get());
        moved = 0;
        const bool got = Finish(read, ReadFile(pipe_.Get(), buffer, sizeof(buffer), nullptr, &read), 5000, moved);
        bytes_ += moved;
        if (!got || moved == 0) break;
      }
      DisconnectNamedPipe(pipe_.Get());
    }
  }

  ScopedHandle stop_;
  dw::ScopedFileHandle pipe_;
  std::thread thread_;
  std::atomic<int> visits_{0};
  std::atomic<long long> bytes_{0};
};

TEST(PipeTakeover, AnAttackerInTheServicesPlaceLearnsNothingAndTheGuardComesBack) {
  auto service = std::make_unique<dwtest::ConsoleService>(SuiteFolder());
  ASSERT_TRUE(service->Ready());
  GuardProcess guardProcess(SuiteFolder());
  ASSERT_TRUE(guardProcess.Intercepting());
  EXPECT_EQ(GuardProcess::ProtectionShown(), 1);

  // The service goes away (as a crash ends it) and the attacker takes its name.
  service.reset();
  ASSERT_TRUE(WaitFor([] { return GuardProcess::ProtectionShown() == 0; }, 15000));
  Squatter squatter;
  ASSERT_TRUE(squatter.Holding());
  // Messages of the guard's private range, as an attacker that does not know which one counts
  // sends them all; the guard asks its library what runs and goes on showing protection off.
  const HWND window = GuardProcess::Window();
  for (UINT message = WM_APP; message < WM_APP + 16; ++message) PostMessageW(window, message, 0, 0);
  EXPECT_FALSE(WaitFor([] { return GuardProcess::ProtectionShown() == 1; }, 8000)) << "the tray icon claims protection";
  EXPECT_TRUE(WaitFor([&] { return squatter.Visits() >= 1; }, 10000)) << "the library did not try to come back";
  squatter.Stop();
  EXPECT_EQ(squatter.Bytes(), 0) << "the library told the attacker something";
  EXPECT_EQ(GuardProcess::ProtectionShown(), 0);

  // The service is back: the guard is protecting again, and the next dial raises its alert.
  service = std::make_unique<dwtest::ConsoleService>(SuiteFolder());
  ASSERT_TRUE(service->Ready());
  EXPECT_TRUE(WaitFor([] { return GuardProcess::ProtectionShown() == 1; }, 10000)) << "the guard did not come back";
  dw::DeleteRuleValue(dw::UpperPath(Folder() + L"dialer.exe"));
  AlertSeen seen;
  EXPECT_EQ(DialAndAnswer(L"dialer.exe", std::wstring(L"Allow"), seen).results, std::vector<long long>{1});
  EXPECT_TRUE(seen.shown) << "the dial raised no alert";
}

}  // namespace
