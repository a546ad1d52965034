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

// Which files are read in full: programs ("MZ"), and with archives also ZIP archives ("PK\3\4").
// Any other file is left after its first small read.
enum class ContentKinds { Programs, ProgramsAndArchives };

// Reads up to kMaxContentBytes of the file into `buffer` (reused between files) and returns the
// bytes read; empty for a missing, unreadable or empty file and for a file of another kind.
std::span<const uint8_t> ReadFileContent(const std::wstring& path, std::vector<uint8_t>& buffer, ContentKinds kinds);

}  // namespace dw::engine
