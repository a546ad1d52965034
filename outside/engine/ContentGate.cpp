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

ContentGate::Place::Place(ContentGate& gate) : gate_(gate) { gate_.Enter(); }

ContentGate::Place::~Place() { gate_.Leave(); }

void ContentGate::Enter() {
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
  turn_.notify_all();  // the next ticket may find a place as well
}

void ContentGate::Leave() {
  {
    std::lock_guard guard(lock_);
    --inside_;
  }
  turn_.notify_all();
}

}  // namespace dw::engine
