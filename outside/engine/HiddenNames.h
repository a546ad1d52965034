// Finds names (of libraries and functions) in a file's bytes as a program may carry them to bind
// them at run time: as plain ASCII or UTF-16LE text, reversed, or each byte XOR-ed with one key
// byte (the same key for the whole name), and any mix of these.
//
// The search runs over the differences of neighbouring bytes (b[i] XOR b[i+1]): XOR with one key
// leaves those differences as they are, so one pass finds a name under all 256 keys at once, and
// the key is read back from the first byte of a hit (key 0: plain text). Nothing is decoded or
// copied; the pass costs one table step per byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ByteSequenceMatcher.h"

namespace dw::engine {

class HiddenNames {
 public:
  // Shortest name: shorter ones would be found by chance in large files.
  static constexpr size_t kMinNameLength = 6;
  static constexpr size_t kMaxNameLength = 128;

  // How a name was found; a name found in several ways reports the plainest.
  enum class Form : uint8_t { Absent = 0, Hidden = 1, Plain = 2 };

  // Adds a name of printable ASCII (its number is the count before the call). Its spellings are
  // searched as given; with `anyCase`, also lower- and upper-cased. An invalid name (too short,
  // too long, not printable) still takes its number but is never found; false then.
  bool Add(const std::string& name, bool anyCase);
  // False, with every name dropped, when the automaton would be too large.
  bool Build();
  size_t Count() const { return names_; }

  // How each name occurs in the bytes, by number.
  std::vector<Form> Find(std::span<const uint8_t> bytes) const;

 private:
  struct Spelling {
    uint32_t Name;
    std::string Bytes;  // the spelling as it lies in a file without a key
    bool Reversed;
  };

  void AddSpelling(uint32_t name, const std::string& bytes, bool reversed);

  uint32_t names_ = 0;
  std::vector<Spelling> spellings_;  // by sequence number of the matcher
  ByteSequenceMatcher matcher_;      // over the differences of each spelling's bytes
};

}  // namespace dw::engine
