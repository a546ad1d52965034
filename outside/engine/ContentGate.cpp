// How many files the engine holds in memory at once; see ContentGate.h.
#include "ContentGate.h"

namespace dw::engine {

ContentGate& ContentGate::Instance() {
  static ContentGate gate;
  return gate;
}

ContentGate::Place::Place() : gate_(Instance()) { gate_.Enter(); }

ContentGate::Place::~Place() { gate_.Leave(); }

void ContentGate::Enter() {
  std::unique_lock guard(lock_);
  const uint64_t ticket = nextTicket_++;
  // In ticket order: a caller enters once every earlier one has, and a place is free.
  turn_.wait(guard, [&] { return ticket == servedUpTo_ && inside_ < kFilesInMemory; });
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
