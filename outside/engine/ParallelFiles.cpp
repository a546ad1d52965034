// Files of one scan run examined by worker threads, delivered in order; see ParallelFiles.h.
#include "ParallelFiles.h"

namespace dw::engine {

ParallelFiles::ParallelFiles(ScanRun& run, uint32_t workers, std::function<void()> delivered)
    : run_(run), workers_(workers == 0 ? 1 : workers), delivered_(std::move(delivered)) {}

ParallelFiles::~ParallelFiles() { StopWorkers(); }

void ParallelFiles::StopWorkers() {
  {
    std::lock_guard guard(lock_);
    cancel_ = true;
  }
  jobAdded_.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

bool ParallelFiles::Add(std::wstring path) {
  std::unique_lock guard(lock_);
  while (jobs_.size() >= workers_ * kFilesAheadPerWorker) {
    if (!DeliverOldest(guard)) return false;
  }
  if (run_.Stopped()) return false;
  jobs_.push_back(Job{std::move(path), {}, false});
  // A worker starts with the first file it has to take, so that a scan of a few files starts few.
  const bool startWorker = threads_.size() < workers_ && threads_.size() < jobs_.size();
  guard.unlock();
  if (startWorker) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (...) {
      // No thread to be had: the workers running take the file, or this thread does when there
      // are none (DeliverOldest).
    }
  }
  jobAdded_.notify_one();
  return true;
}

bool ParallelFiles::Finish() {
  std::unique_lock guard(lock_);
  while (!jobs_.empty()) {
    if (!DeliverOldest(guard)) return false;
  }
  return !run_.Stopped();
}

bool ParallelFiles::DeliverOldest(std::unique_lock<std::mutex>& guard) {
  if (run_.Stopped()) return false;
  if (threads_.empty() && nextToTake_ == firstJob_) {
    // Without workers the adding thread examines the file itself.
    ++nextToTake_;
    const std::wstring path = jobs_.front().path;
    guard.unlock();
    FileFindings findings = run_.Examine(path, &cancel_);
    guard.lock();
    jobs_.front().findings = std::move(findings);
    jobs_.front().done = true;
  }
  jobDone_.wait(guard, [&] { return jobs_.front().done; });
  Job job = std::move(jobs_.front());
  jobs_.pop_front();
  ++firstJob_;
  guard.unlock();
  const bool going = run_.Deliver(job.path, job.findings);
  if (going && delivered_) delivered_();
  guard.lock();
  if (!going || run_.Stopped()) {
    cancel_ = true;
    jobAdded_.notify_all();
    return false;
  }
  return true;
}

void ParallelFiles::Work() {
  std::unique_lock guard(lock_);
  for (;;) {
    jobAdded_.wait(guard, [&] { return cancel_.load() || nextToTake_ < firstJob_ + jobs_.size(); });
    if (cancel_) return;
    const uint64_t sequence = nextToTake_++;
    FileFindings findings;
    try {
      const std::wstring path = jobs_[static_cast<size_t>(sequence - firstJob_)].path;
      guard.unlock();
      findings = run_.Examine(path, &cancel_);  // never throws
    } catch (...) {
      // No memory for the path's copy: the file is reported as unread, the worker goes on.
      findings = FileFindings{};
      findings.wanted = true;
      findings.problem = FileProblem::Unreadable;
    }
    if (!guard.owns_lock()) guard.lock();
    // The job is still queued: the oldest is taken off only once it is done.
    Job& job = jobs_[static_cast<size_t>(sequence - firstJob_)];
    job.findings = std::move(findings);
    job.done = true;
    if (sequence == firstJob_) jobDone_.notify_all();
  }
}

}  // namespace dw::engine
