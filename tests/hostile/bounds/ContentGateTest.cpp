// The engine's gate on files in memory: however many scans ask at once, no more than two hold a
// place, and every one of them gets its place once those before it have given theirs back.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "ContentGate.h"
#include "Handle.h"
#include "Polling.h"

namespace dw::engine {
namespace {

TEST(ContentGateTest, TwelveScansHoldAtMostTwoPlacesAndAllAreServed) {
  constexpr int kScans = 12;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::atomic<int> served{0};
  const dw::ScopedHandle letGo(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(letGo);
  std::vector<std::thread> scans;
  for (int i = 0; i < kScans; ++i) {
    scans.emplace_back([&] {
      const ContentGate::Place place;
      const int now = ++inside;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      WaitForSingleObject(letGo.Get(), INFINITE);  // holds its place until the test lets them go
      --inside;
      ++served;
    });
  }
  ASSERT_TRUE(dwtest::WaitFor([&] { return inside == static_cast<int>(kFilesInMemory); }, 5000));
  // Nobody else gets in while the places are held.
  EXPECT_FALSE(dwtest::WaitFor([&] { return inside > static_cast<int>(kFilesInMemory); }, 300));
  SetEvent(letGo.Get());
  for (auto& scan : scans) scan.join();
  EXPECT_EQ(served.load(), kScans);
  EXPECT_EQ(most.load(), static_cast<int>(kFilesInMemory));
}

}  // namespace
}  // namespace dw::engine
