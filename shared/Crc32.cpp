// CRC-32 with a table built once at compile time; see Crc32.h.
#include "Crc32.h"

#include <array>

namespace dw {
namespace {

// Computes CRC-32 a byte at a time from a 256-entry table worked out by the compiler; Crc32 wraps
// Crc32Update with the customary start value and final inversion.
constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32Update(uint32_t initial, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t c = initial;
  // The register's low byte, mixed with the input byte, picks the entry that replaces eight
  // single-bit steps.
  for (size_t i = 0; i < size; ++i) c = kTable[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return c;
}

uint32_t Crc32(const void* data, size_t size) { return ~Crc32Update(0xFFFFFFFFu, data, size); }

}  // namespace dw
