// Table-driven CRC-32 over the reflected polynomial 0xEDB88320.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dw {

// The register starts at `initial` and is returned without the final inversion, so that a
// running CRC can be continued; the published CRC-32 is ~Crc32Update(0xFFFFFFFF, data, size).
uint32_t Crc32Update(uint32_t initial, const void* data, size_t size);

// The published CRC-32 (initial register 0xFFFFFFFF, result inverted).
uint32_t Crc32(const void* data, size_t size);

}  // namespace dw
