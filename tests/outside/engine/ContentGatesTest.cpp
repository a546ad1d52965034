// The engine's two memory gates as the parallel scans use them: the small files' gate lets every
// worker of a scan in at once and no more, and a place's buffer is kept between files only while
// a scan of many files runs.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ContentGate.h"
#include "Handle.h"
#include "Polling.h"
#include "ScanConfig.h"

namespace dw::engine {
namespace {

TEST(ContentGatesTest, TheSmallFilesGateHoldsOnePlacePerWorkerAndNoMore) {
  static_assert(kSmallFilesInMemory >= kMaxScanThreads);
  const int holders = static_cast<int>(kSmallFilesInMemory) + 6;
  std::atomic<int> inside{0};
  std::atomic<int> served{0};
  const dw::ScopedHandle letGo(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(letGo);
  std::vector<std::thread> threads;
  for (int i = 0; i < holders; ++i) {
    threads.emplace_back([&] {
      const ContentGate::Place place(ContentGate::SmallFiles());
      ++inside;
      WaitForSingleObject(letGo.Get(), INFINITE);
      --inside;
      ++served;
    });
  }
  ASSERT_TRUE(dwtest::WaitFor([&] { return inside == static_cast<int>(kSmallFilesInMemory); }, 10000));
  EXPECT_FALSE(dwtest::WaitFor([&] { return inside > static_cast<int>(kSmallFilesInMemory); }, 300));
  // The large files' gate is a gate of its own: its places are free all the while.
  {
    const ContentGate::Place large;
    const ContentGate::Place second;
  }
  SetEvent(letGo.Get());
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(served.load(), holders);
}

TEST(ContentGatesTest, APlacesBufferIsKeptBetweenFilesOnlyWhileAScanRuns) {
  constexpr size_t kFile = 8 * 1024 * 1024;
  const uint8_t* first = nullptr;
  {
    const ContentGate::Session scan;
    {
      ContentGate::Place place;
      first = place.Buffer().Reserve(kFile);
    }
    ContentGate::Place place;
    EXPECT_GE(place.Buffer().Capacity(), kFile);
    EXPECT_EQ(place.Buffer().Reserve(kFile), first);  // no fresh block for the next file
  }
  // Once the scan has ended nothing is held between files.
  ContentGate::Place place;
  EXPECT_EQ(place.Buffer().Capacity(), 0u);
}

}  // namespace
}  // namespace dw::engine
