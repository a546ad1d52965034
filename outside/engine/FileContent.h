// Reading a file's content for classification. Files are read, not mapped: a file that another
// program shrinks while it is looked at then only reads short, where a mapped view would fault.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dw::engine {

// Most of a file that is looked at; dialers are small, and the import tables of larger programs
// lie near their start.
inline constexpr uint64_t kMaxContentBytes = 64ull * 1024 * 1024;

// Reads up to kMaxContentBytes of the file into `buffer` (reused between files) and returns the
// bytes read, which are empty for a missing, unreadable or empty file. With `onlyPrograms` a file
// that does not start with "MZ" is left after its first read.
std::span<const uint8_t> ReadFileContent(const std::wstring& path, std::vector<uint8_t>& buffer, bool onlyPrograms);

}  // namespace dw::engine
