// Files made in memory for the engine to scan: programs with import tables laid out at will and
// ZIP archives whose directory lists members at will. The hostile ones among them make a naive
// reader do work out of all proportion to their size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dwtest {

// Import tables of a program: name tables (lists of function names, "#<number>" an import by that
// ordinal; a name used twice is stored once) and descriptors, each naming a library and where its
// table starts, in the import table or the delay-load table; and the export table of a library.
struct ImportLayout {
  struct Descriptor {
    std::string library;
    size_t table = 0;  // index into tables
    size_t first = 0;  // entry of that table the descriptor's table starts at
    bool delayed = false;  // listed in the delay-load table (relative addresses, as linkers write it)
  };
  std::vector<std::vector<std::string>> tables;
  std::vector<Descriptor> descriptors;
  // With `library`, the image is marked a library and exports these names (every one at the same
  // address); `declaredExports`, when not 0, is the count of names its export table claims.
  bool library = false;
  std::vector<std::string> exports;
  uint32_t declaredExports = 0;
};

// A 32-bit PE image holding only these tables, padded with zeros to `size` when shorter.
std::string ProgramWithImports(const ImportLayout& layout, size_t size = 0);

// The import-table bomb: 511 kernel32.dll descriptors over one shared table of 8192 entries that
// all name one function, then a rasapi32.dll descriptor importing RasDialA.
ImportLayout SharedImportTableBomb();

struct ZipMember {
  std::string name;
  std::string bytes;
  bool deflated = true;
};

// A ZIP archive holding `members` once each, whose central directory lists the members with the
// given indexes in that order (a member may be listed many times, each time under its name).
std::string ZipArchive(const std::vector<ZipMember>& members, const std::vector<size_t>& directory);

// The ZIP bomb: one deflated 16 MB member of zeros, listed `entries` times.
std::string RepeatedMemberBomb(size_t entries);

}  // namespace dwtest
