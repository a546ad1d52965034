// One process opens as many connections as it can, two-pipe, control-only and silent ones: beyond
// its caps the service closes them without a reply, what it already holds is still served, and a
// client in another process still connects and is served. The attacker is this test program,
// outside the suite's folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BoundsSuite.h"
#include "ConsoleService.h"
#include "Handle.h"
#include "PipeClient.h"
#include "Polling.h"

namespace dwtest {
namespace {

// The service's caps for one process: complete connections, and instances that have connected
// without naming themselves yet.
constexpr size_t kConnectionCap = 4;
constexpr size_t kSilentCap = 8;
// Far beyond both caps: without them, these would take most of the pipe's instances.
constexpr size_t kAttempts = 60;

// An instance opened and left silent: it never sends its role name.
dw::ScopedFileHandle OpenSilently() {
  for (int i = 0; i < 50; ++i) {
    HANDLE pipe =
        CreateFileW(kServicePipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return dw::ScopedFileHandle(pipe);
    WaitNamedPipeW(kServicePipe, 100);
  }
  return {};
}

// Whether the service has closed the silent instance without a word.
bool ClosedByService(HANDLE pipe) {
  DWORD available = 0;
  return !PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr);
}

TEST(ConnectionCapTest, OneProcessGetsItsCapAndOthersAreStillServed) {
  ConsoleService service(SuiteFolder());
  ASSERT_TRUE(service.Ready());

  std::vector<std::unique_ptr<PipeClient>> held;
  size_t refused = 0;
  for (size_t i = 0; i < kAttempts; ++i) {
    auto client = std::make_unique<PipeClient>();
    // Two-pipe and control-only clients alike count against the cap.
    if (client->Connect(L"GREEDY" + std::to_wstring(i) + L"@u@x", i % 2 == 1)) {
      held.push_back(std::move(client));
    } else {
      ++refused;
    }
  }
  EXPECT_EQ(held.size(), kConnectionCap);
  EXPECT_EQ(refused, kAttempts - kConnectionCap);

  // Silent instances on top: the ones beyond the cap are closed at once, not after a wait.
  std::vector<dw::ScopedFileHandle> silent;
  for (size_t i = 0; i < kAttempts; ++i) {
    auto pipe = OpenSilently();
    ASSERT_TRUE(pipe) << "attempt " << i;
    silent.push_back(std::move(pipe));
  }
  // Well within the time a silent instance is otherwise given to name itself.
  size_t closed = 0;
  EXPECT_TRUE(WaitFor([&] {
    closed = 0;
    for (const auto& pipe : silent) closed += ClosedByService(pipe.Get()) ? 1 : 0;
    return closed >= kAttempts - kSilentCap;
  }, 2000)) << closed << " closed";

  // Another process connects and is served while this one holds all it may.
  const auto other = RunHelperClient(L"count");
  EXPECT_EQ(other.exitCode, 0u) << other.output;
  EXPECT_NE(other.output.find("reply "), std::string::npos) << other.output;

  // What the attacker holds is served as before; it is counted among the clients.
  for (const auto& client : held) {
    const auto count = client->Request(70, {}, 10000);
    ASSERT_TRUE(count.has_value());
    EXPECT_GE(std::stoi(*count), static_cast<int>(kConnectionCap));
  }

  // A connection given up makes room for one more of the same process.
  held.pop_back();
  PipeClient again;
  EXPECT_TRUE(WaitFor([&] { return again.Connect(L"AGAIN@u@x"); }, 5000));
  EXPECT_TRUE(service.Running());
}

}  // namespace
}  // namespace dwtest
