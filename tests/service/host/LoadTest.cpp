// Fifty clients connecting, sending mixed requests (some malformed) and disconnecting abruptly
// for a minute: the service keeps running, ends with no client listed, and holds no more handles
// than a small bound above where it started.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleService.h"
#include "PipeClient.h"

namespace dwtest {
namespace {

constexpr int kClients = 50;
constexpr DWORD kRunMs = 60000;
// Handles a settled service may hold beyond its count before the load: thread pools, caches.
constexpr DWORD kHandleBound = 64;

// The handles open in the process, counted by duplicating every handle value in turn: Wine's
// own counts report the size of the handle table, which grows with a peak and never shrinks.
DWORD HandleCount(DWORD processId) {
  dw::ScopedHandle process(OpenProcess(PROCESS_DUP_HANDLE, FALSE, processId));
  if (!process) return 0;
  DWORD open = 0;
  for (uintptr_t value = 4; value < 0x10000; value += 4) {
    HANDLE copy = nullptr;
    if (DuplicateHandle(process.Get(), reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
      ++open;
      CloseHandle(copy);
    }
  }
  return open;
}

// One client's life: connect (two pipes or one), a few requests, then leave without a word.
void OneVisit(std::mt19937& random, int worker) {
  PipeClient client;
  const bool dynamic = random() % 4 == 0;
  if (!client.Connect(L"LOAD" + std::to_wstring(worker) + L"@u@x", dynamic)) return;
  const int requests = static_cast<int>(random() % 6);
  for (int i = 0; i < requests; ++i) {
    switch (random() % 6) {
      case 0: client.Request(70, {}, 5000); break;
      case 1: client.Request(71, {L"0"}, 5000); break;
      case 2: client.Request(95, {L"a.dll|vthost.exe"}, 5000); break;
      case 3: client.Request(1, {L"\\Software\\Tessaly Software\\Vantrel DialWard\\Settings", L"Guard"}, 5000); break;
      case 4: client.SendPart(139, 1, 4, L"33"); break;  // a request left unfinished
      case 5: client.Request(71, {L"no number"}, 2000); break;  // ends this client's handler
    }
  }
}

TEST(LoadTest, FiftyChurningClientsLeaveTheServiceAsItWas) {
  ConsoleService service;
  ASSERT_TRUE(service.Ready());
  {
    PipeClient warm;
    ASSERT_TRUE(warm.Connect(L"WARM@u@x"));
    warm.Request(70);
  }
  Sleep(500);
  const DWORD before = HandleCount(service.ProcessId());
  ASSERT_GT(before, 0u);

  std::atomic<bool> stop{false};
  std::atomic<int> visits{0};
  std::vector<std::thread> workers;
  for (int worker = 0; worker < kClients; ++worker) {
    workers.emplace_back([&, worker] {
      std::mt19937 random(static_cast<unsigned>(worker * 7919 + 1));
      while (!stop) {
        OneVisit(random, worker);
        ++visits;
      }
    });
  }
  Sleep(kRunMs);
  stop = true;
  for (auto& worker : workers) worker.join();
  EXPECT_GT(visits.load(), kClients);
  ASSERT_TRUE(service.Running());

  // Every handler has ended: only the asking client is listed.
  PipeClient last;
  ASSERT_TRUE(last.Connect(L"LAST@u@x"));
  std::optional<std::wstring> listed;
  for (int i = 0; i < 100 && (listed = last.Request(70)) != L"1"; ++i) Sleep(100);
  EXPECT_EQ(listed, L"1");
  last.Close();
  Sleep(500);
  const DWORD after = HandleCount(service.ProcessId());
  EXPECT_LE(after, before + kHandleBound) << "before " << before << ", after " << after;
  RecordProperty("visits", visits.load());
  RecordProperty("handles_before", static_cast<int>(before));
  RecordProperty("handles_after", static_cast<int>(after));
}

}  // namespace
}  // namespace dwtest
