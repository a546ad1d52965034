// CRC-32 against the published check value and a continued register.
#include <gtest/gtest.h>

#include <cstring>

#include "Crc32.h"

namespace {

TEST(Crc32, PublishedCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(0xCBF43926u, dw::Crc32(text, std::strlen(text)));
  EXPECT_EQ(0u, dw::Crc32("", 0));
  EXPECT_EQ(0x414FA339u, dw::Crc32("The quick brown fox jumps over the lazy dog", 43));
}

TEST(Crc32, RegisterCanBeContinuedFromAnyInitialValue) {
  const char* text = "123456789";
  const uint32_t half = dw::Crc32Update(0xFFFFFFFFu, text, 4);
  EXPECT_EQ(0xCBF43926u, ~dw::Crc32Update(half, text + 4, 5));
  // A different initial register gives a different result over the same bytes.
  EXPECT_NE(dw::Crc32Update(0u, text, 9), dw::Crc32Update(0xFFFFFFFFu, text, 9));
  EXPECT_EQ(0x12345678u, dw::Crc32Update(0x12345678u, text, 0));
}

}  // namespace
