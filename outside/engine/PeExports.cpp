// Reading the names a PE library exports; see PeExports.h.
#include "PeExports.h"

#include <windows.h>

#include <algorithm>

#include "PeView.h"

namespace dw::engine {
namespace {

// Names read per file: libraries of the system export a few thousand at most.
constexpr DWORD kMaxExportNames = 16384;

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

ExportedNames ReadExports(std::span<const uint8_t> bytes, const std::function<bool(std::string_view)>& wanted) {
  ExportedNames exports;
  const PeView pe(bytes);
  if (!pe.Valid()) return exports;
  exports.Library = pe.IsLibrary();
  const auto directory = pe.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
  if (!directory || directory->VirtualAddress == 0) return exports;
  const auto offset = pe.Offset(directory->VirtualAddress);
  IMAGE_EXPORT_DIRECTORY table{};
  if (!offset || !pe.Read(*offset, table)) return exports;
  exports.ModuleName = Lower(pe.Name(table.Name));
  const DWORD count = std::min(table.NumberOfNames, kMaxExportNames);
  for (DWORD i = 0; i < count; ++i) {
    const auto entry = pe.Offset(uint64_t{table.AddressOfNames} + uint64_t{i} * sizeof(DWORD));
    DWORD nameRva = 0;
    if (!entry || !pe.Read(*entry, nameRva)) break;
    std::string name = pe.Name(nameRva);
    if (name.empty() || !wanted(name)) continue;
    if (std::find(exports.Names.begin(), exports.Names.end(), name) == exports.Names.end()) {
      exports.Names.push_back(std::move(name));
    }
  }
  return exports;
}

}  // namespace dw::engine
