// Finding many exact byte sequences in one pass; see ByteSequenceMatcher.h.
#include "ByteSequenceMatcher.h"

#include "ClassAutomaton.h"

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

  const auto fits = [](size_t outputEntries) { return outputEntries <= kMaxAutomatonBytes / sizeof(uint32_t) / 4; };
  if (!BuildClassAutomaton(sequences_, classOf_, classes_, states, next_, outputs_, fits)) return Reject();
  return true;
}

}  // namespace dw::engine
