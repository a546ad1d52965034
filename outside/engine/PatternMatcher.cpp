// Finding many text patterns in one pass over a file's bytes; see PatternMatcher.h.
#include "PatternMatcher.h"

#include <algorithm>

#include "ClassAutomaton.h"

namespace dw::engine {
namespace {

uint8_t LowerByte(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c - 'A' + 'a') : c; }

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// One pattern character against one byte of the input.
bool CharMatches(char patternChar, uint8_t byte) {
  if (patternChar == '#') return IsDigit(byte);
  return static_cast<uint8_t>(patternChar) == LowerByte(byte);
}

}  // namespace

bool PatternMatcher::IsValidPattern(const std::string& pattern) {
  for (const char c : pattern) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  const size_t lead = pattern.find('#');
  return (lead == std::string::npos ? pattern.size() : lead) >= kMinLeadLength;
}

bool PatternMatcher::Add(const std::string& pattern) {
  if (!IsValidPattern(pattern)) return false;
  std::string lower;
  for (const char c : pattern) lower.push_back(static_cast<char>(LowerByte(static_cast<uint8_t>(c))));
  const size_t lead = lower.find('#');
  const size_t leadLength = lead == std::string::npos ? lower.size() : lead;
  const auto number = static_cast<uint32_t>(patterns_.size());
  patterns_.push_back(lower);
  leadLengths_.push_back(leadLength);

  const std::string narrow = lower.substr(0, leadLength);
  std::string wide;
  for (const char c : narrow) {
    wide.push_back(c);
    wide.push_back('\0');
  }
  // The wide lead ends on its last character, not on that character's zero byte, so that a
  // pattern at the very end of a file (without a final zero) is still found; Verify checks the
  // zero byte together with the rest.
  wide.pop_back();
  AddKey(narrow, {number, false});
  AddKey(wide, {number, true});
  return true;
}

void PatternMatcher::AddKey(const std::string& bytes, Key key) {
  keys_.push_back(key);
  keyBytes_.push_back(bytes);
}

void PatternMatcher::AssignByteClasses() {
  // Every byte of a lead has a class of its own, matched without regard to letter case.
  for (auto& c : classOf_) c = 0;
  classes_ = 1;
  for (const auto& bytes : keyBytes_) {
    for (const char c : bytes) {
      const auto b = static_cast<uint8_t>(c);
      if (classOf_[b] == 0) {
        classOf_[b] = static_cast<uint8_t>(classes_++);
        if (b >= 'a' && b <= 'z') classOf_[b - 'a' + 'A'] = classOf_[b];
      }
    }
  }
}

// One state per distinct prefix of the keys, the empty one included, counted over the keys in
// sorted order. Keys are lower-case, so distinct bytes in them are distinct classes.
size_t PatternMatcher::CountTrieStates() const {
  std::vector<const std::string*> sorted;
  sorted.reserve(keyBytes_.size());
  for (const auto& bytes : keyBytes_) sorted.push_back(&bytes);
  std::sort(sorted.begin(), sorted.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  size_t states = 1;
  const std::string* previous = nullptr;
  for (const std::string* key : sorted) {
    size_t shared = 0;
    if (previous) {
      const size_t most = std::min(previous->size(), key->size());
      while (shared < most && (*previous)[shared] == (*key)[shared]) ++shared;
    }
    states += key->size() - shared;
    previous = key;
  }
  return states;
}

size_t PatternMatcher::AutomatonBytes(size_t states, size_t outputEntries) const {
  // Per state: its table row, its output list and flag, and its failure link while building.
  const size_t perState = classes_ * sizeof(uint32_t) + sizeof(std::vector<uint32_t>) + sizeof(uint8_t) + sizeof(uint32_t);
  return states * perState + outputEntries * sizeof(uint32_t);
}

bool PatternMatcher::Reject() {
  patterns_.clear();
  leadLengths_.clear();
  keys_.clear();
  keyBytes_.clear();
  next_.clear();
  hasOutput_.clear();
  outputs_.clear();
  return false;
}

bool PatternMatcher::Build() {
  AssignByteClasses();
  const size_t states = CountTrieStates();
  // Checked in a form that cannot overflow on 32-bit: the state count alone may be large.
  if (states > kMaxAutomatonBytes / (classes_ * sizeof(uint32_t)) || AutomatonBytes(states, 0) > kMaxAutomatonBytes) {
    return Reject();
  }

  const auto fits = [&](size_t outputEntries) { return AutomatonBytes(states, outputEntries) <= kMaxAutomatonBytes; };
  if (!BuildClassAutomaton(keyBytes_, classOf_, classes_, states, next_, outputs_, fits)) return Reject();

  hasOutput_.assign(outputs_.size(), 0);
  for (size_t state = 0; state < outputs_.size(); ++state) hasOutput_[state] = outputs_[state].empty() ? 0 : 1;
  return true;
}

bool PatternMatcher::Verify(const Key& key, std::span<const uint8_t> bytes, size_t leadEnd) const {
  const std::string& pattern = patterns_[key.Pattern];
  const size_t lead = leadLengths_[key.Pattern];
  if (!key.Wide) {
    const size_t rest = pattern.size() - lead;
    if (rest > bytes.size() - leadEnd) return false;
    for (size_t i = 0; i < rest; ++i) {
      if (!CharMatches(pattern[lead + i], bytes[leadEnd + i])) return false;
    }
    return true;
  }
  // leadEnd is just past the lead's last character; its zero byte comes next, then the rest.
  const size_t restBytes = 1 + 2 * (pattern.size() - lead);
  if (restBytes > bytes.size() - leadEnd) {
    // A pattern that is all lead may end the file without its last zero byte.
    return pattern.size() == lead && leadEnd == bytes.size();
  }
  if (bytes[leadEnd] != 0) return false;
  for (size_t i = 0; i < pattern.size() - lead; ++i) {
    const size_t at = leadEnd + 1 + 2 * i;
    if (!CharMatches(pattern[lead + i], bytes[at]) || bytes[at + 1] != 0) return false;
  }
  return true;
}

}  // namespace dw::engine
