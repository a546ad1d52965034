// Finds many exact byte sequences in one pass over a stream of bytes (an Aho-Corasick automaton
// over byte classes). The stream is fed one byte at a time, so that a caller can search a stream
// it computes on the fly, such as the differences of neighbouring bytes, without a copy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dw::engine {

class ByteSequenceMatcher {
 public:
  // Largest automaton built (its table, state bookkeeping and output lists).
  static constexpr size_t kMaxAutomatonBytes = 16 * 1024 * 1024;

  // Sequences are numbered in the order added; an empty one is ignored (false).
  bool Add(const std::string& bytes);
  // Builds the automaton after the last Add; false, with every sequence dropped, when it would
  // exceed kMaxAutomatonBytes.
  bool Build();
  size_t Count() const { return sequences_.size(); }
  size_t Length(uint32_t sequence) const { return sequences_[sequence].size(); }

  // The state before the first byte.
  static constexpr uint32_t kStart = 0;
  // Moves over one byte; calls found(sequence) for each sequence that ends at it, and returns
  // false as soon as found does.
  template <typename Found>
  bool Step(uint32_t& state, uint8_t byte, Found&& found) const {
    if (sequences_.empty()) return true;
    state = next_[state * classes_ + classOf_[byte]];
    for (const uint32_t sequence : outputs_[state]) {
      if (!found(sequence)) return false;
    }
    return true;
  }

 private:
  bool Reject();

  std::vector<std::string> sequences_;
  uint8_t classOf_[256] = {};
  uint32_t classes_ = 1;
  std::vector<uint32_t> next_;
  std::vector<std::vector<uint32_t>> outputs_;
};

}  // namespace dw::engine
