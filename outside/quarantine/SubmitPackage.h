// The file that carries a quarantined file to the analysts. Layout (integers little-endian):
//
//   0  "DWSUBMIT"            magic, 8 bytes
//   8  u32 version (1)
//  12  u32 payload size      bytes of the payload once inflated
//  16  the payload as one zlib stream (RFC 1950), to the end of the file
//
// Payload: six texts, each a u32 byte count and UTF-16LE text, in this order: detection name,
// source path, last update time, note, sender name, e-mail address; then a u32 byte count and
// the original file's bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace dw::quarantine {

using SubmitTexts = std::array<std::wstring, 6>;

// Writes the package to `target` (replacing it) through a temporary file; false on failure.
bool WriteSubmitPackage(const std::wstring& target, const SubmitTexts& texts, std::span<const uint8_t> original);

}  // namespace dw::quarantine
