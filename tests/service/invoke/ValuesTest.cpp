// The protocol's integer arguments: decimal or "$" hexadecimal with a sign, the whole 64-bit range,
// and anything else refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "commands/Values.h"

namespace dw::service {
namespace {

TEST(ValuesTest, IntegersCoverTheWholeRange) {
  const struct {
    const wchar_t* text;
    int64_t value;
  } cases[] = {
      {L"0", 0},
      {L"-5", -5},
      {L"+7", 7},
      {L"$FF", 255},
      {L"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {L"-9223372036854775808", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << c.text;
}

TEST(ValuesTest, AnythingElseIsRefused) {
  for (const wchar_t* text : {L"", L"-", L"x1", L"1x", L"$", L"$G", L"99999999999999999999"}) {
    EXPECT_THROW(ParseInteger(text), CommandError) << text;
  }
}

}  // namespace
}  // namespace dw::service
