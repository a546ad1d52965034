// Finding names as plain, wide, reversed or XOR-ed text; see HiddenNames.h.
#include "HiddenNames.h"

#include <algorithm>

namespace dw::engine {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// UTF-16LE without the last character's zero byte, so that a name at the end of a file is found.
std::string Wide(const std::string& text) {
  std::string wide;
  for (const char c : text) {
    wide.push_back(c);
    wide.push_back('\0');
  }
  wide.pop_back();
  return wide;
}

std::string Differences(const std::string& bytes) {
  std::string differences;
  for (size_t i = 1; i < bytes.size(); ++i) differences.push_back(static_cast<char>(bytes[i - 1] ^ bytes[i]));
  return differences;
}

}  // namespace

bool HiddenNames::Add(const std::string& name, bool anyCase) {
  const uint32_t number = names_++;
  if (name.size() < kMinNameLength || name.size() > kMaxNameLength) return false;
  if (!std::all_of(name.begin(), name.end(), [](char c) { return c > 0x20 && c < 0x7F; })) return false;
  std::vector<std::string> cases{name};
  if (anyCase) {
    for (std::string other : {Lower(name), Upper(name)}) {
      if (std::find(cases.begin(), cases.end(), other) == cases.end()) cases.push_back(std::move(other));
    }
  }
  for (const auto& spelling : cases) {
    std::string reversed(spelling.rbegin(), spelling.rend());
    AddSpelling(number, spelling, false);
    AddSpelling(number, Wide(spelling), false);
    AddSpelling(number, reversed, true);
    AddSpelling(number, Wide(reversed), true);
  }
  return true;
}

void HiddenNames::AddSpelling(uint32_t name, const std::string& bytes, bool reversed) {
  if (matcher_.Add(Differences(bytes))) spellings_.push_back({name, bytes, reversed});
}

bool HiddenNames::Build() {
  if (matcher_.Build()) return true;
  spellings_.clear();
  names_ = 0;
  return false;
}

std::vector<HiddenNames::Form> HiddenNames::Find(std::span<const uint8_t> bytes) const {
  std::vector<Form> found(names_, Form::Absent);
  if (bytes.size() < 2 || spellings_.empty()) return found;
  uint32_t state = ByteSequenceMatcher::kStart;
  for (size_t i = 1; i < bytes.size(); ++i) {
    // Differences end at byte i; a spelling of n bytes whose n-1 differences end here starts at
    // i - (n - 1), and its key is what turns its first byte into the file's.
    matcher_.Step(state, static_cast<uint8_t>(bytes[i - 1] ^ bytes[i]), [&](uint32_t sequence) {
      const Spelling& spelling = spellings_[sequence];
      const size_t start = i + 1 - spelling.Bytes.size();
      const bool keyed = bytes[start] != static_cast<uint8_t>(spelling.Bytes[0]);
      const Form form = keyed || spelling.Reversed ? Form::Hidden : Form::Plain;
      Form& known = found[spelling.Name];
      known = std::max(known, form);
      return true;
    });
  }
  return found;
}

}  // namespace dw::engine
