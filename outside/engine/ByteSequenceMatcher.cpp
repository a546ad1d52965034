// Finding many exact byte sequences in one pass; see ByteSequenceMatcher.h.
#include "ByteSequenceMatcher.h"

#include <deque>

namespace dw::engine {

bool ByteSequenceMatcher::Add(const std::string& bytes) {
  if (bytes.empty()) return false;
  sequences_.push_back(bytes);
  return true;
}

bool ByteSequenceMatcher::Reject() {
  sequences_.clear();
  next_.clear();
  outputs_.clear();
  return false;
}

bool ByteSequenceMatcher::Build() {
  // Every byte that occurs in a sequence has a class of its own; all others share class 0.
  for (auto& c : classOf_) c = 0;
  classes_ = 1;
  size_t totalLength = 0;
  for (const auto& sequence : sequences_) {
    totalLength += sequence.size();
    for (const char c : sequence) {
      const auto b = static_cast<uint8_t>(c);
      if (classOf_[b] == 0 && classes_ < 256) classOf_[b] = static_cast<uint8_t>(classes_++);
    }
  }
  // 255 distinct bytes fill the classes; a 256th shares class 0 with bytes outside every
  // sequence, which would merge them: such data is turned away.
  for (const auto& sequence : sequences_) {
    for (const char c : sequence) {
      if (classOf_[static_cast<uint8_t>(c)] == 0) return Reject();
    }
  }
  // At most one state per byte of the sequences, plus the start.
  const size_t states = totalLength + 1;
  const size_t perState = classes_ * sizeof(uint32_t) + sizeof(std::vector<uint32_t>) + sizeof(uint32_t);
  if (states > kMaxAutomatonBytes / perState) return Reject();

  constexpr uint32_t kNoEdge = UINT32_MAX;
  next_.assign(states * classes_, kNoEdge);
  outputs_.assign(states, {});
  uint32_t created = 1;
  for (uint32_t s = 0; s < sequences_.size(); ++s) {
    uint32_t state = 0;
    for (const char c : sequences_[s]) {
      uint32_t& edge = next_[state * classes_ + classOf_[static_cast<uint8_t>(c)]];
      if (edge == kNoEdge) edge = created++;
      state = edge;
    }
    outputs_[state].push_back(s);
  }
  next_.resize(size_t{created} * classes_);
  outputs_.resize(created);

  // Breadth-first: missing edges follow the failure state, whose outputs a state shares. The
  // shared outputs count against the limit, since they can grow with the square of the sequences.
  size_t outputEntries = sequences_.size();
  std::vector<uint32_t> failure(created, 0);
  std::deque<uint32_t> queue;
  for (uint32_t cls = 0; cls < classes_; ++cls) {
    uint32_t& edge = next_[cls];
    if (edge == kNoEdge) {
      edge = 0;
    } else {
      queue.push_back(edge);
    }
  }
  while (!queue.empty()) {
    const uint32_t state = queue.front();
    queue.pop_front();
    const auto& inherited = outputs_[failure[state]];
    outputEntries += inherited.size();
    if (outputEntries > kMaxAutomatonBytes / sizeof(uint32_t) / 4) return Reject();
    outputs_[state].insert(outputs_[state].end(), inherited.begin(), inherited.end());
    for (uint32_t cls = 0; cls < classes_; ++cls) {
      uint32_t& edge = next_[state * classes_ + cls];
      const uint32_t fallback = next_[failure[state] * classes_ + cls];
      if (edge == kNoEdge) {
        edge = fallback;
      } else {
        failure[edge] = fallback;
        queue.push_back(edge);
      }
    }
  }
  return true;
}

}  // namespace dw::engine
