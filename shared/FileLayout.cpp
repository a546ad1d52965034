// The packed-executable test over a file's headers and first raw section; see FileLayout.h.
#include "FileLayout.h"

#include <windows.h>

#include <cmath>
#include <cstring>

#include "Handle.h"

namespace dw {
namespace {

// Decides whether a PE file looks packed by measuring the byte entropy of its first section with
// data on disk. LooksPacked walks the headers from front to back, checking offsets against the
// file size before it relies on them, then hands one section's range to SectionEntropy. That
// function feeds chunks from a stack buffer to a ByteHistogram, which turns its counts into bits
// per byte. A failed read or an implausible header ends the test with false.
constexpr uint64_t kDosHeaderLength = 64;
constexpr uint64_t kHeaderOffsetField = 60;       // e_lfanew
constexpr uint64_t kSectionCountField = 6;        // from the "PE" signature
constexpr uint64_t kOptionalHeaderSizeField = 20;
constexpr uint64_t kEntryPointField = 40;
constexpr uint64_t kMinHeaderSpan = 92;           // signature, file header and the fields read
constexpr uint64_t kSectionTableStart = 24;       // signature + file header
constexpr uint64_t kSectionEntryLength = 40;
constexpr uint64_t kSectionRawSizeField = 16;
constexpr uint64_t kSectionRawPositionField = 20;
constexpr DWORD kChunkLength = 16 * 1024;

// The 9x family has no working W file calls; the path goes to it in the system code page.
HANDLE OpenForReading(const wchar_t* path) {
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // The top bit of GetVersion is clear on the NT family, where the W call works.
  if ((GetVersion() & 0x80000000u) == 0) {
    return CreateFileW(path, GENERIC_READ, kShare, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  }
  char ansi[MAX_PATH] = {};
  // A path that does not fit in MAX_PATH bytes with its terminator fails here instead of being cut
  // short.
  if (WideCharToMultiByte(CP_ACP, 0, path, -1, ansi, MAX_PATH, nullptr, nullptr) == 0) return INVALID_HANDLE_VALUE;
  return CreateFileA(ansi, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

bool FileSize(HANDLE file, uint64_t& size) {
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  // 0xFFFFFFFF can also be the true low half of a large size, so only the error code tells it from
  // a failure.
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  size = (static_cast<uint64_t>(high) << 32) | low;
  return true;
}

// Reads exactly `length` bytes at `offset`.
bool ReadAt(HANDLE file, uint64_t offset, void* buffer, DWORD length) {
  LONG high = static_cast<LONG>(offset >> 32);
  const DWORD low = SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  DWORD got = 0;
  // Reading past the end of a file succeeds with fewer bytes, so the count has to be compared as
  // well.
  return ReadFile(file, buffer, length, &got, nullptr) && got == length;
}

template <typename T>
bool ReadValueAt(HANDLE file, uint64_t offset, T& value) {
  return ReadAt(file, offset, &value, sizeof(value));
}

// Entropy of `length` bytes from `offset` on, read in chunks.
bool SectionEntropy(HANDLE file, uint64_t offset, uint64_t length, double& entropy) {
  ByteHistogram histogram;
  uint8_t chunk[kChunkLength];
  LONG high = static_cast<LONG>(offset >> 32);
  const DWORD low = SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  while (length > 0) {
    const DWORD want = length < kChunkLength ? static_cast<DWORD>(length) : kChunkLength;
    DWORD got = 0;
    // A successful read of zero bytes means the end of the file; without this check the loop would
    // never finish.
    if (!ReadFile(file, chunk, want, &got, nullptr) || got == 0) return false;
    histogram.Add(chunk, got);
    length -= got;
  }
  entropy = histogram.Entropy();
  return true;
}

}  // namespace

void ByteHistogram::Add(const uint8_t* data, size_t length) noexcept {
  size_t i = 0;
  // Only whole groups of four go through here: 10 bytes take two rounds, and bytes 8 and 9 fall to
  // the loop below. Which table a byte lands in does not matter, because Count adds all four.
  for (; i + 4 <= length; i += 4) {
    ++counts_[0][data[i]];
    ++counts_[1][data[i + 1]];
    ++counts_[2][data[i + 2]];
    ++counts_[3][data[i + 3]];
  }
  for (; i < length; ++i) ++counts_[0][data[i]];
  total_ += length;
}

uint64_t ByteHistogram::Count(uint8_t value) const noexcept {
  return uint64_t{counts_[0][value]} + counts_[1][value] + counts_[2][value] + counts_[3][value];
}

double ByteHistogram::Entropy() const noexcept {
  if (total_ == 0) return 0.0;
  const double total = static_cast<double>(total_);
  double entropy = 0.0;
  for (int value = 0; value < 256; ++value) {
    const uint64_t count = Count(static_cast<uint8_t>(value));
    // A value that does not occur must be skipped, since log2(0) is minus infinity and would turn
    // the sum into NaN.
    if (count == 0) continue;
    const double p = static_cast<double>(count) / total;
    // Two values in equal shares add 0.5 each and give 1 bit; all 256 in equal shares give the
    // maximum of 8.
    entropy -= p * std::log2(p);
  }
  return entropy;
}

bool LooksPacked(const wchar_t* path) noexcept {
  if (path == nullptr) return false;
  const ScopedFileHandle file(OpenForReading(path));
  if (!file) return false;
  uint64_t size = 0;
  if (!FileSize(file.Get(), size) || size <= 2) return false;

  char magic[2] = {};
  if (!ReadAt(file.Get(), 0, magic, 2)) return false;
  const bool mz = (magic[0] == 'M' && magic[1] == 'Z') || (magic[0] == 'Z' && magic[1] == 'M');
  if (!mz || size <= kDosHeaderLength) return false;

  uint32_t header = 0;
  if (!ReadValueAt(file.Get(), kHeaderOffsetField, header)) return false;
  // The sum is made in 64 bits, so an offset near 0xFFFFFFFF cannot wrap round and pass.
  if (header == 0 || header + uint64_t{4} >= size) return false;

  char signature[4] = {};
  if (!ReadAt(file.Get(), header, signature, 4)) return false;
  if (std::memcmp(signature, "PE\0\0", 4) != 0 || header + kMinHeaderSpan >= size) return false;

  uint16_t sectionCount = 0;
  uint16_t optionalHeaderSize = 0;
  if (!ReadValueAt(file.Get(), header + kSectionCountField, sectionCount) ||
      !ReadValueAt(file.Get(), header + kOptionalHeaderSizeField, optionalHeaderSize)) {
    return false;
  }
  // The entry point read below lies at bytes 16 to 19 of the optional header (40 - 24), so a
  // header must reach past it.
  if (optionalHeaderSize <= 20) return false;
  // With the header at 128, an optional header of 224 bytes and 3 sections, the table ends at 128
  // + 224 + 120 + 24 = 496, and the file must be longer than that.
  if (header + optionalHeaderSize + kSectionEntryLength * sectionCount + kSectionTableStart >= size) return false;

  uint32_t entryPoint = 0;
  if (!ReadValueAt(file.Get(), header + kEntryPointField, entryPoint) || entryPoint == 0) return false;

  const uint64_t table = header + kSectionTableStart + optionalHeaderSize;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    uint8_t entry[kSectionEntryLength];
    if (!ReadAt(file.Get(), table + kSectionEntryLength * i, entry, sizeof(entry))) return false;
    uint32_t rawSize = 0;
    uint32_t rawPosition = 0;
    std::memcpy(&rawSize, entry + kSectionRawSizeField, sizeof(rawSize));
    std::memcpy(&rawPosition, entry + kSectionRawPositionField, sizeof(rawPosition));
    // Sections without bytes on disk, such as uninitialised data, say nothing about packing and
    // are passed over.
    if (rawSize == 0 || rawPosition == 0 || rawPosition >= size) continue;
    // A section may claim more than the file holds; what is there is measured.
    const uint64_t length = rawSize < size - rawPosition ? rawSize : size - rawPosition;
    double entropy = 0.0;
    // Returns on the first section that qualifies, whatever the result; later sections are not
    // measured.
    return SectionEntropy(file.Get(), rawPosition, length, entropy) && entropy > kPackedEntropyThreshold;
  }
  return false;
}

}  // namespace dw
