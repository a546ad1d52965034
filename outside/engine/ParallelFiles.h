// Files of one scan run examined by worker threads and delivered to the run's handlers, on the
// thread that adds them, in the order they were added: a caller sees the same messages and
// detections, in the same order, as from a scan on one thread.
//
// At most kFilesAheadPerWorker files per worker wait or are being examined at once; adding one
// more first delivers the oldest. Once the run stops (a handler's answer), nothing more is
// delivered, workers leave the files they have not begun, a file being read is left at its next
// slice, and the run's caller gets control back as soon as the workers have let go.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ScanRun.h"

namespace dw::engine {

inline constexpr size_t kFilesAheadPerWorker = 4;

class ParallelFiles {
 public:
  // `delivered` runs on the adding thread after each file has been delivered.
  ParallelFiles(ScanRun& run, uint32_t workers, std::function<void()> delivered);
  ~ParallelFiles();  // stops the workers and waits for them
  ParallelFiles(const ParallelFiles&) = delete;
  ParallelFiles& operator=(const ParallelFiles&) = delete;

  // Queues a file for the workers; false once the run has stopped.
  bool Add(std::wstring path);
  // Delivers every file added; false when the run stopped before the last.
  bool Finish();

 private:
  struct Job {
    std::wstring path;
    FileFindings findings;
    bool done = false;
  };

  void Work();
  // Waits for the oldest file, delivers it and takes it off; under the lock, which it lets go
  // while the handlers run.
  bool DeliverOldest(std::unique_lock<std::mutex>& guard);
  void StopWorkers();

  ScanRun& run_;
  const uint32_t workers_;
  std::function<void()> delivered_;
  std::mutex lock_;
  std::condition_variable jobAdded_;
  std::condition_variable jobDone_;
  std::deque<Job> jobs_;     // in the order added, the oldest undelivered first
  uint64_t firstJob_ = 0;    // sequence number of jobs_.front()
  uint64_t nextToTake_ = 0;  // sequence number of the next job a worker takes
  std::atomic<bool> cancel_{false};
  std::vector<std::thread> threads_;
};

}  // namespace dw::engine
