// Decides whether a program is a dialer and of which kind, from its import and export tables, the
// names it carries for binding functions at run time, and the signature data with its dialing
// rules (DialingRules.h). Classifying keeps no state between calls and only reads the signature
// data, so several threads may classify at once with one database.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "SignatureDatabase.h"

namespace dw::engine {

inline constexpr int32_t kCategoryNone = 0;
inline constexpr int32_t kCategoryRas = 1;
inline constexpr int32_t kCategoryTapi = 2;
inline constexpr int32_t kCategoryCapi = 3;

struct Detection {
  int32_t Category = kCategoryNone;  // kCategoryNone: not a dialer
  std::string Name;                  // detection name, ASCII

  explicit operator bool() const { return Category != kCategoryNone; }
};

// Order of the verdicts: a known dialer company's reference (10) names the dialer best; then the
// dialing functions a program reaches (RAS 1, then TAPI 2, then CAPI 3), imported, delay-loaded,
// imported by ordinal or bound at run time; then other indicators such as modem dial strings and
// premium-rate numbers (100), which count only beside weak evidence of dialing. Only PE images
// are dialers; a library that exports the dial functions it uses wraps them and is none.
// Detection names: "Heuristic.Dialer.<RAS|TAPI|CAPI>" for an import by name, with ".DelayLoad",
// ".Ordinal", ".Dynamic" (bound at run time by plain or wide names) or ".Hidden" (by reversed or
// XOR-ed names) for the other ways; the signature's name for 10 and 100.
Detection ClassifyImage(std::span<const uint8_t> bytes, const SignatureDatabase& signatures);

}  // namespace dw::engine
