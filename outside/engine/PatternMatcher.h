// Finds many text patterns in one pass over a file's bytes, as ASCII and as UTF-16LE, ignoring
// letter case. A pattern is printable ASCII in which '#' stands for any decimal digit; it is found
// through its literal lead (the text before the first '#') and the rest is checked in place.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dw::engine {

class PatternMatcher {
 public:
  // Shortest literal lead a pattern may have: shorter leads would hit nearly every binary.
  static constexpr size_t kMinLeadLength = 4;

  // Whether the text can be a pattern: printable ASCII with a lead of kMinLeadLength or more.
  static bool IsValidPattern(const std::string& pattern);

  // Patterns are numbered in the order added; invalid ones are ignored and false is returned.
  bool Add(const std::string& pattern);
  // Largest automaton built: its transition table, the bookkeeping of its states and their
  // output lists together. The shipped data needs a few tens of kilobytes; the limit lets data
  // grow a thousandfold and keeps the table an allocation that a 32-bit process can make.
  static constexpr size_t kMaxAutomatonBytes = 64 * 1024 * 1024;

  // Builds the automaton; call after the last Add and before Find. False, with every pattern
  // dropped, when the automaton would exceed kMaxAutomatonBytes: the table's size is known before
  // it is allocated, the outputs' as they are gathered.
  bool Build();
  size_t Count() const { return patterns_.size(); }

  // Calls found(patternNumber) for every pattern that occurs in the bytes (once per hit);
  // found returns false to end the search.
  template <typename Found>
  void Find(std::span<const uint8_t> bytes, Found&& found) const {
    if (patterns_.empty()) return;
    uint32_t state = 0;
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    for (size_t i = 0; i < size; ++i) {
      state = next_[state * classes_ + classOf_[data[i]]];
      if (!hasOutput_[state]) continue;
      for (const uint32_t key : outputs_[state]) {
        if (Verify(keys_[key], bytes, i + 1) && !found(keys_[key].Pattern)) return;
      }
    }
  }

 private:
  struct Key {
    uint32_t Pattern;  // index into patterns_
    bool Wide;         // the UTF-16LE form
  };

  bool Verify(const Key& key, std::span<const uint8_t> bytes, size_t leadEnd) const;
  void AddKey(const std::string& bytes, Key key);
  void AssignByteClasses();
  size_t CountTrieStates() const;
  // What an automaton of that many states and output entries takes, in bytes.
  size_t AutomatonBytes(size_t states, size_t outputEntries) const;
  // Drops every pattern, so that Find finds nothing; returns false for Build to hand on.
  bool Reject();

  std::vector<std::string> patterns_;  // lower-cased
  std::vector<size_t> leadLengths_;    // characters before the first '#'
  std::vector<Key> keys_;
  std::vector<std::string> keyBytes_;

  // The automaton over byte classes: every byte that occurs in a lead has its own class, all
  // others share class 0, which keeps the table small enough to stay in cache.
  uint8_t classOf_[256] = {};
  uint32_t classes_ = 1;
  std::vector<uint32_t> next_;
  std::vector<uint8_t> hasOutput_;
  std::vector<std::vector<uint32_t>> outputs_;
};

}  // namespace dw::engine
