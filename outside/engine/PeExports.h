// The names a PE library exports, read from the file's bytes with every offset checked, so that a
// damaged or hostile export table can only end the walk early.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dw::engine {

struct ExportedNames {
  bool Library = false;     // the file header marks the image as a library
  std::string ModuleName;   // the name the export table gives the module, lower-cased
  std::vector<std::string> Names;  // the exported names `wanted` accepted, each once
};

// Reads the export table's module name and the exported names that `wanted` accepts (the others
// are looked at and dropped, so that a table of many long names costs no memory). The walk reads
// at most a fixed number of names, far more than real libraries export.
ExportedNames ReadExports(std::span<const uint8_t> bytes, const std::function<bool(std::string_view)>& wanted);

}  // namespace dw::engine
