// The rules for recognising dialing programs and their text format; see DialingRules.h.
#include "DialingRules.h"

#include <algorithm>

namespace dw::engine {

// The shipped rule file built into the engine (made from Signatures/dialing.rules), as
// hexadecimal digits, so that the engine does not carry the names its rules look for.
extern const char kShippedDialingRulesHex[];

namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at == line.size()) break;
    const size_t end = line.find_first_of(" \t", at);
    fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? line.size() : end;
  }
  return fields;
}

bool IsName(const std::string& text) {
  return !text.empty() && text.size() <= HiddenNames::kMaxNameLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

std::optional<int32_t> KindCategory(const std::string& kind) {
  if (kind == "RAS") return 1;
  if (kind == "TAPI") return 2;
  if (kind == "CAPI") return 3;
  return std::nullopt;
}

std::optional<uint16_t> OrdinalNumber(const std::string& text) {
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const unsigned long value = std::stoul(text);
  if (value == 0 || value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(value);
}

std::string FromHex(const char* hex) {
  const auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string text;
  for (; hex[0] != 0 && hex[1] != 0; hex += 2) text.push_back(static_cast<char>(digit(hex[0]) * 16 + digit(hex[1])));
  return text;
}

std::string WithoutExtension(const std::string& file) {
  const size_t dot = file.rfind('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

}  // namespace

std::string FunctionFamily(const std::string& name) {
  if (name.size() >= 2 && (name.back() == 'A' || name.back() == 'W') && name[name.size() - 2] >= 'a' &&
      name[name.size() - 2] <= 'z') {
    return name.substr(0, name.size() - 1);
  }
  return name;
}

std::optional<DialingRules> DialingRules::Parse(const std::string& text) {
  DialingRules rules;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    rules.AddLine(line);
    start = end + 1;
  }
  // Names are numbered libraries first, then dial functions (see Names()).
  for (const auto& library : rules.libraries_) {
    rules.names_.Add(WithoutExtension(library.File), true);
    rules.names_.Add(library.File, true);
  }
  for (const auto& dial : rules.dials_) rules.names_.Add(dial.Name, false);
  if (!rules.names_.Build() || !rules.weakTexts_.Build()) return std::nullopt;
  return rules;
}

void DialingRules::AddLine(const std::string& line) {
  if (line.empty() || line[0] == ';') return;
  const auto fields = SplitFields(line);
  if (fields.empty()) return;
  const std::string& keyword = fields[0];
  if (keyword == "weaktext") {
    const size_t at = line.find_first_not_of(" \t", line.find("weaktext") + 8);
    if (at == std::string::npos) return;
    std::string pattern = line.substr(at);
    while (!pattern.empty() && (pattern.back() == ' ' || pattern.back() == '\t')) pattern.pop_back();
    if (weakTexts_.Count() < kMaxRulesPerKind) weakTexts_.Add(pattern);
    return;
  }
  if (keyword == "library") {
    if (fields.size() != 3 || !IsName(fields[2]) || libraries_.size() >= kMaxRulesPerKind) return;
    const auto category = KindCategory(fields[1]);
    if (!category || FindLibrary(Lower(fields[2]))) return;
    libraryIndex_.emplace(Lower(fields[2]), static_cast<uint32_t>(libraries_.size()));
    libraries_.push_back({Lower(fields[2]), *category});
    return;
  }
  if (keyword == "binding") {
    if (fields.size() == 2 && IsName(fields[1]) && bindingLibraries_.size() < kMaxRulesPerKind) {
      bindingLibraries_.insert(Lower(fields[1]));
    }
    return;
  }
  if (keyword == "loader" || keyword == "resolver" || keyword == "intercept") {
    auto& set = keyword == "loader" ? loaders_ : keyword == "resolver" ? resolvers_ : interceptors_;
    if (fields.size() == 2 && IsName(fields[1]) && set.size() < kMaxRulesPerKind) set.insert(fields[1]);
    return;
  }
  if (fields.size() != 3) return;
  const auto library = FindLibrary(Lower(fields[1]));
  if (!library) return;
  const std::string key = libraries_[*library].File + '\n' + fields[2];
  if (keyword == "dial") {
    if (!IsName(fields[2]) || dials_.size() >= kMaxRulesPerKind || dialIndex_.count(key) != 0) return;
    dialIndex_.emplace(key, static_cast<uint32_t>(dials_.size()));
    dialFamilies_.insert(FunctionFamily(fields[2]));
    dials_.push_back({*library, fields[2]});
  } else if (keyword == "weak") {
    if (!IsName(fields[2]) || weakImports_.size() >= kMaxRulesPerKind || !weakIndex_.insert(key).second) return;
    weakImports_.push_back({*library, fields[2]});
  } else if (keyword == "ordinal" && ordinals_.size() < kMaxRulesPerKind) {
    if (fields[2] == "*") {
      ordinals_.push_back({*library, std::nullopt});
    } else if (const auto number = OrdinalNumber(fields[2])) {
      ordinals_.push_back({*library, number});
    }
  }
}

std::shared_ptr<const DialingRules> DialingRules::Shipped() {
  static const std::shared_ptr<const DialingRules> shipped = [] {
    auto parsed = Parse(FromHex(kShippedDialingRulesHex));
    return std::make_shared<const DialingRules>(parsed ? std::move(*parsed) : DialingRules{});
  }();
  return shipped;
}

std::optional<uint32_t> DialingRules::FindLibrary(const std::string& file) const {
  const auto found = libraryIndex_.find(file);
  if (found == libraryIndex_.end()) return std::nullopt;
  return found->second;
}

std::optional<uint32_t> DialingRules::FindDial(const std::string& file, const std::string& function) const {
  const auto found = dialIndex_.find(file + '\n' + function);
  if (found == dialIndex_.end()) return std::nullopt;
  return found->second;
}

bool DialingRules::IsWeakImport(const std::string& file, const std::string& function) const {
  return weakIndex_.count(file + '\n' + function) != 0;
}

bool DialingRules::HasWeakText(std::span<const uint8_t> bytes) const {
  bool found = false;
  weakTexts_.Find(bytes, [&](uint32_t) {
    found = true;
    return false;
  });
  return found;
}

}  // namespace dw::engine
