// The "vtwl.dat" whitelist file: the constants its reader (the service) and its producer (vtwlgen) share.
//
//   offset 0, 4 bytes:  header; its bytes, added as unsigned values, sum to kHeaderSum
//   offset 4, 20 bytes per record: a SHA-1 digest with every byte XORed with kRecordKey
//
// Changing either constant makes every delivered file unreadable, so both stay fixed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dw::whitelist {

inline constexpr wchar_t kFileName[] = L"vtwl.dat";

inline constexpr size_t kHeaderSize = 4;
inline constexpr size_t kRecordSize = 20;  // one SHA-1 digest
inline constexpr size_t kDigestTextLength = kRecordSize * 2;

inline constexpr uint32_t kHeaderSum = 0x2A7;
inline constexpr uint8_t kRecordKey = 0x5C;

static_assert(kHeaderSum <= kHeaderSize * 0xFF, "four bytes must be able to reach the header sum");

}  // namespace dw::whitelist
