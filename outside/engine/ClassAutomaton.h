// The Aho-Corasick automaton both matchers search with (PatternMatcher, ByteSequenceMatcher): a
// trie of the keys over byte classes, its missing edges filled from the failure links, and for
// each state the numbers of the keys that end at it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace dw::engine {

// Builds the automaton of `keys` (each byte mapped through `classOf` to one of `classes`) into
// `next` (states × classes) and `outputs`, with room for at most `states` states. The output
// lists shared along failure links can grow with the square of the keys: `fits(outputEntries)` is
// asked as they are gathered, and a false answer ends the build with false.
template <typename Fits>
bool BuildClassAutomaton(const std::vector<std::string>& keys, const uint8_t (&classOf)[256], uint32_t classes,
                         size_t states, std::vector<uint32_t>& next, std::vector<std::vector<uint32_t>>& outputs,
                         Fits&& fits) {
  // The trie, states numbered in creation order; kNoEdge marks a missing edge until the links fill it.
  constexpr uint32_t kNoEdge = UINT32_MAX;
  next.assign(states * classes, kNoEdge);
  outputs.assign(states, {});
  uint32_t created = 1;
  for (uint32_t k = 0; k < keys.size(); ++k) {
    uint32_t state = 0;
    for (const char c : keys[k]) {
      uint32_t& edge = next[state * classes + classOf[static_cast<uint8_t>(c)]];
      if (edge == kNoEdge) edge = created++;
      state = edge;
    }
    outputs[state].push_back(k);
  }
  next.resize(size_t{created} * classes);
  outputs.resize(created);

  // Breadth-first: each state's missing edges follow its failure state, whose outputs it shares.
  size_t outputEntries = keys.size();
  std::vector<uint32_t> failure(created, 0);
  std::deque<uint32_t> queue;
  for (uint32_t cls = 0; cls < classes; ++cls) {
    uint32_t& edge = next[cls];
    if (edge == kNoEdge) {
      edge = 0;
    } else {
      queue.push_back(edge);
    }
  }
  while (!queue.empty()) {
    const uint32_t state = queue.front();
    queue.pop_front();
    const auto& inherited = outputs[failure[state]];
    outputEntries += inherited.size();
    if (!fits(outputEntries)) return false;
    outputs[state].insert(outputs[state].end(), inherited.begin(), inherited.end());
    for (uint32_t cls = 0; cls < classes; ++cls) {
      uint32_t& edge = next[state * classes + cls];
      const uint32_t fallback = next[failure[state] * classes + cls];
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
