// One quarantined file: a file "<id>.dwq" in the quarantine folder that holds the metadata and
// the original bytes masked, so that it cannot be started and no scanner finds the original's
// patterns in it. Layout (integers little-endian):
//
//   0  "DWQ" 0x1A          magic
//   4  u32 version (1)
//   8  u32 header size     offset of the content
//  12  u32 infection type
//  16  u32 risk
//  20  u32 submit date     seconds since 1970 on the local clock, 0: never submitted
//  24  i64 quarantined at  seconds since 1970 on the local clock
//  32  u64 original size
//  40  u32 CRC-32 of the original bytes
//  44  u32 mask seed
//  48  u32 length, UTF-16 source path; u32 length, UTF-16 detection name (lengths in characters)
//  header size: the original bytes, each XOR-ed with the mask stream of the seed
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dw::quarantine {

struct QuarantineEntry {
  std::wstring StoreFile;  // the entry's file in the quarantine folder
  uint32_t InfectionType = 0;
  uint32_t Risk = 0;
  uint32_t SubmitDate = 0;
  int64_t QuarantinedAt = 0;
  uint64_t FileSize = 0;
  uint32_t Crc = 0;
  std::wstring SourcePath;
  std::wstring InfectionName;
};

// Copies `sourceFile` into a new entry file `storeFile`, filling the entry's size and CRC from
// the bytes actually read. Nothing is left behind on failure.
bool WriteEntryFile(const std::wstring& sourceFile, const std::wstring& storeFile, QuarantineEntry& entry);

// The metadata of an entry file; none for a file that is not a whole, readable entry header.
std::optional<QuarantineEntry> ReadEntryHeader(const std::wstring& storeFile);

// Writes the original bytes to `target` through a temporary file beside it, which replaces the
// target only once the bytes have been checked against the entry's size and CRC.
bool ExtractEntry(const QuarantineEntry& entry, const std::wstring& target);

// The original bytes, checked; none when the entry is damaged or larger than `maxBytes`.
std::optional<std::vector<uint8_t>> ReadEntryContent(const QuarantineEntry& entry, uint64_t maxBytes);

bool WriteSubmitDate(const QuarantineEntry& entry, uint32_t submitDate);

}  // namespace dw::quarantine
