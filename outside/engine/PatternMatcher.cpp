// Finding many text patterns in one pass over a file's bytes; see PatternMatcher.h.
#include "PatternMatcher.h"

#include <deque>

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

void PatternMatcher::Build() {
  // Byte classes: every byte of a lead, matched without regard to letter case.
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

  // The trie, states numbered in creation order; -1 marks a missing edge until the links fill it.
  std::vector<std::vector<int32_t>> edges(1, std::vector<int32_t>(classes_, -1));
  std::vector<std::vector<uint32_t>> outputs(1);
  for (uint32_t k = 0; k < keyBytes_.size(); ++k) {
    uint32_t state = 0;
    for (const char c : keyBytes_[k]) {
      const uint8_t cls = classOf_[static_cast<uint8_t>(c)];
      if (edges[state][cls] < 0) {
        edges[state][cls] = static_cast<int32_t>(edges.size());
        edges.emplace_back(classes_, -1);
        outputs.emplace_back();
      }
      state = static_cast<uint32_t>(edges[state][cls]);
    }
    outputs[state].push_back(k);
  }

  // Breadth-first: each state's missing edges follow its failure state, whose outputs it shares.
  std::vector<uint32_t> failure(edges.size(), 0);
  std::deque<uint32_t> queue;
  for (uint32_t cls = 0; cls < classes_; ++cls) {
    if (edges[0][cls] < 0) {
      edges[0][cls] = 0;
    } else {
      failure[edges[0][cls]] = 0;
      queue.push_back(static_cast<uint32_t>(edges[0][cls]));
    }
  }
  while (!queue.empty()) {
    const uint32_t state = queue.front();
    queue.pop_front();
    const auto& inherited = outputs[failure[state]];
    outputs[state].insert(outputs[state].end(), inherited.begin(), inherited.end());
    for (uint32_t cls = 0; cls < classes_; ++cls) {
      const int32_t child = edges[state][cls];
      if (child < 0) {
        edges[state][cls] = edges[failure[state]][cls];
      } else {
        failure[child] = static_cast<uint32_t>(edges[failure[state]][cls]);
        queue.push_back(static_cast<uint32_t>(child));
      }
    }
  }

  next_.assign(edges.size() * classes_, 0);
  hasOutput_.assign(edges.size(), 0);
  outputs_ = std::move(outputs);
  for (size_t state = 0; state < edges.size(); ++state) {
    for (uint32_t cls = 0; cls < classes_; ++cls) next_[state * classes_ + cls] = static_cast<uint32_t>(edges[state][cls]);
    hasOutput_[state] = outputs_[state].empty() ? 0 : 1;
  }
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
