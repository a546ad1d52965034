// The functions a PE file imports, by name or by ordinal, read from the file's bytes with every offset checked,
// so that a damaged or hostile file can only end the walk early.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace dw::engine {

struct ImportedFunction {
  std::string Library;   // as the file names it, lower-cased
  std::string Function;  // as the file names it; empty for an import by ordinal
  uint16_t Ordinal = 0;  // the ordinal of an import by ordinal
  bool Delayed = false;  // listed in the delay-load table, bound at the first call
};

// Whether the bytes start with a DOS header that points at a PE signature inside them.
bool IsPeImage(std::span<const uint8_t> bytes);

// Imports from the import table and the delay-load table, each distinct name or ordinal of a
// library listed once. An empty list for anything that is not a PE image. Each name table and
// each name is read once, however many descriptors point at it, and the walk ends after a fixed
// number of table entries per file, far more than real programs have.
//
// The descriptors of the libraries `readFirst` names (lower-cased) are read before all others, so
// that neither a decoy descriptor sharing their table or names nor tables that spend the budget
// ahead of them can hide what a file imports from them.
std::vector<ImportedFunction> ReadImports(std::span<const uint8_t> bytes,
                                          const std::function<bool(const std::string&)>& readFirst = nullptr);

// The same with several priorities: the libraries the first filter takes are read first, then
// those the second takes, and so on, then all others. `exhausted`, when given, tells whether the
// walk ended at its budget, so that tables it did not reach may hold more.
std::vector<ImportedFunction> ReadImports(std::span<const uint8_t> bytes,
                                          const std::vector<std::function<bool(const std::string&)>>& readFirst,
                                          bool* exhausted);

}  // namespace dw::engine
