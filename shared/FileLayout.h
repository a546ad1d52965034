// The packed-executable test: is the first section with raw data of a PE file close to random?
//
// Compressed or encrypted code (what packers leave on disk) has an entropy near 8 bits per byte;
// plain code and data stay well below. The test reads only the headers and that one section, so it
// is cheap enough to run at every process start, inside the starting process. It uses Win32 calls
// only and never throws or allocates, so the hook library can carry the same code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dw {

// Above this many bits per byte a section counts as packed.
inline constexpr double kPackedEntropyThreshold = 6.75;

// Byte counts of a block, counted into four interleaved tables: a run of one byte value then
// updates four counters in turn instead of waiting on the same one.
class ByteHistogram {
 public:
  void Add(const uint8_t* data, size_t length) noexcept;
  uint64_t Total() const noexcept { return total_; }
  uint64_t Count(uint8_t value) const noexcept;
  // Shannon entropy of the counted bytes in bits per byte: the sum over the byte values v that
  // occur of -p(v) * log2 p(v). 0 for no bytes.
  double Entropy() const noexcept;

 private:
  uint32_t counts_[4][256] = {};
  uint64_t total_ = 0;
};

// True when the file is a PE file whose first section with raw data has an entropy above
// kPackedEntropyThreshold; false for anything else, including files that cannot be read, are too
// short, have a zero entry point or a header that points outside the file.
bool LooksPacked(const wchar_t* path) noexcept;

}  // namespace dw
