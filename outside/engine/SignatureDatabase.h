// The engine's signature data: text files under "<database folder>\Signatures\" whose names start
// with an eight-digit number, read in name order. Each line is
//
//   <category> TAB <detection name> TAB <pattern>
//
// with category 10 (a reference to a known dialer company) or 100 (another dialer indicator:
// modem dial strings, premium-rate numbers; supporting evidence only), the pattern in the form of PatternMatcher ('#' for
// any digit). Category 0 marks a false positive: its pattern is the MD5 of a file (32 hex digits)
// that is never reported. Empty lines and lines starting with ';' are skipped; so are malformed
// lines, which cannot stop the rest of the file from loading.
//
// The same folder's "dialing.rules" holds the rules for the dialing functions (DialingRules.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "DialingRules.h"
#include "PatternMatcher.h"

namespace dw::engine {

inline constexpr int32_t kCategoryCompany = 10;
inline constexpr int32_t kCategoryOther = 100;
inline constexpr int32_t kCategoryFalsePositive = 0;

struct Signature {
  int32_t Category = 0;
  std::string Name;
  std::string Pattern;
};

class SignatureDatabase {
 public:
  // Reads the signature files of the folder, plus `extraFile` when it is not empty, and the
  // folder's dialing rules. Nothing when their patterns together are too many for the matcher, or
  // the rules for theirs: data like that is turned away whole.
  static std::optional<SignatureDatabase> Load(const std::wstring& databaseFolder, const std::wstring& extraFile = {});
  // Reads the given lines (one file's text); for tests and for Load.
  void AddText(const std::string& text);
  // False when the matcher turned the patterns away (see PatternMatcher::Build).
  bool Build() { return matcher_.Build(); }

  // Pattern signatures loaded (false positives not counted).
  size_t Count() const { return signatures_.size(); }
  size_t FalsePositiveCount() const { return falsePositives_.size(); }
  bool IsFalsePositive(const std::string& md5Hex) const { return falsePositives_.count(md5Hex) != 0; }

  // The signature found in the bytes: a company reference before any other indicator, and among
  // equals the one loaded first. None when nothing matches.
  std::optional<Signature> Find(std::span<const uint8_t> bytes) const;

  // The dialing rules: the folder's, or the shipped ones when it has none with a dial rule.
  const DialingRules& Rules() const { return *rules_; }
  // Takes the rules of a rule file's text; false (the rules unchanged) when they are turned away.
  bool SetRulesText(const std::string& text);

 private:
  void AddLine(const std::string& line);

  std::vector<Signature> signatures_;
  std::set<std::string> falsePositives_;  // lower-case hex
  PatternMatcher matcher_;
  std::shared_ptr<const DialingRules> rules_ = DialingRules::Shipped();
};

// Whether a file name is a signature file name: eight decimal digits first.
bool IsSignatureFileName(const std::wstring& name);

}  // namespace dw::engine
