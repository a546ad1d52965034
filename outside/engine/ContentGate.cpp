// How many files the engine holds in memory at once; see ContentGate.h.
#include "ContentGate.h"

#include <chrono>

namespace dw::engine {

ContentGate& ContentGate::Instance() {
  static ContentGate gate(kFilesInMemory);
  return gate;
}

ContentGate& ContentGate::SmallFiles() {
  static ContentGate gate(kSmallFilesInMemory);
  return gate;
}

ContentGate::Place::Place() : Place(Instance()) {}

ContentGate::Place::Place(ContentGate& gate) : gate_(gate), slot_(gate_.Enter()) {}

ContentGate::Place::~Place() { gate_.Leave(slot_); }

ContentBuffer& ContentGate::Place::Buffer() {
  if (slot_ != kNoSlot) return gate_.buffers_[slot_];
  if (!own_) own_.emplace();
  return *own_;
}

ContentGate::Session::Session() {
  Instance().KeepBuffers(true);
  SmallFiles().KeepBuffers(true);
}

ContentGate::Session::~Session() {
  Instance().KeepBuffers(false);
  SmallFiles().KeepBuffers(false);
}

void ContentGate::KeepBuffers(bool keep) {
  std::lock_guard guard(lock_);
  if (keep) {
    ++sessions_;
    return;
  }
  if (sessions_ > 0 && --sessions_ > 0) return;
  for (size_t slot = 0; slot < buffers_.size(); ++slot) {
    if (!taken_[slot]) buffers_[slot].Trim(0);
  }
}

size_t ContentGate::Enter() {
  std::unique_lock guard(lock_);
  const uint64_t ticket = nextTicket_++;
  // In ticket order: a caller enters once every earlier one has, and a place is free. Past its
  // time it waits only for its turn, which comes as soon: every earlier caller's time ends first.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kLongestWaitSeconds);
  if (!turn_.wait_until(guard, deadline, [&] { return ticket == servedUpTo_ && inside_ < places_; })) {
    turn_.wait(guard, [&] { return ticket == servedUpTo_; });
  }
  ++servedUpTo_;
  ++inside_;
  size_t slot = kNoSlot;
  for (size_t candidate = 0; candidate < taken_.size(); ++candidate) {
    if (!taken_[candidate]) {
      slot = candidate;
      taken_[candidate] = true;
      break;
    }
  }
  turn_.notify_all();  // the next ticket may find a place as well
  return slot;
}

void ContentGate::Leave(size_t slot) {
  {
    std::lock_guard guard(lock_);
    --inside_;
    if (slot != kNoSlot) {
      taken_[slot] = false;
      // Outside a scan of many files nothing is kept between files.
      if (sessions_ == 0) buffers_[slot].Trim(0);
    }
  }
  turn_.notify_all();
}

}  // namespace dw::engine
