// Reading the functions a PE file imports; see PeImports.h.
#include "PeImports.h"

#include <windows.h>

#include <optional>
#include <unordered_set>

#include "PeView.h"

namespace dw::engine {
namespace {

// Limits that keep a crafted table from making the walk long; real programs stay far below them.
constexpr size_t kMaxDescriptors = 512;
constexpr size_t kMaxThunksPerLibrary = 8192;
// Name-table entries read per file over all its tables: real programs import a few thousand
// functions at most, while overlapping tables could otherwise make every descriptor read the most.
constexpr size_t kMaxEntriesPerFile = 16384;

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// One file's walk over its import tables. Descriptors may share a name table and tables may
// share a name, so each table and each name is read once; every entry read counts against one
// budget for the file. The work then stays within the file's own size however its descriptors
// point.
class ImportWalk {
 public:
  ImportWalk(const PeView& pe, std::vector<ImportedFunction>& out) : pe_(pe), out_(out) {}

  bool Exhausted() const { return entriesLeft_ == 0; }

  // Reads one name table (32- or 64-bit thunks) unless it was read before, and appends the
  // functions imported by name or ordinal. `base` is subtracted from every address: 0 for relative tables,
  // the image base for the old delay-load tables that hold virtual addresses.
  void ReadTable(uint64_t tableRva, uint64_t base, const std::string& library, bool delayed) {
    if (!tables_.insert(tableRva).second) return;
    const size_t thunkSize = pe_.Is64() ? 8 : 4;
    const uint64_t ordinalFlag = pe_.Is64() ? IMAGE_ORDINAL_FLAG64 : IMAGE_ORDINAL_FLAG32;
    for (size_t i = 0; i < kMaxThunksPerLibrary && entriesLeft_ != 0; ++i, --entriesLeft_) {
      const auto thunk = Thunk(tableRva + i * thunkSize);
      if (!thunk || *thunk == 0) return;
      if (*thunk & ordinalFlag) {
        const auto ordinal = static_cast<uint16_t>(*thunk & 0xFFFF);
        if (ordinals_.insert(library + '#' + std::to_string(ordinal)).second) {
          out_.push_back({library, {}, ordinal, delayed});
        }
        continue;
      }
      if (*thunk < base || !names_.insert(*thunk - base).second) continue;
      // IMAGE_IMPORT_BY_NAME: a 16-bit hint, then the name.
      std::string function = pe_.Name(*thunk - base + sizeof(WORD));
      if (!function.empty()) out_.push_back({library, std::move(function), 0, delayed});
    }
  }

 private:
  std::optional<uint64_t> Thunk(uint64_t rva) const {
    const auto offset = pe_.Offset(rva);
    if (!offset) return std::nullopt;
    if (pe_.Is64()) {
      uint64_t thunk = 0;
      if (!pe_.Read(*offset, thunk)) return std::nullopt;
      return thunk;
    }
    uint32_t thunk = 0;
    if (!pe_.Read(*offset, thunk)) return std::nullopt;
    return thunk;
  }

  const PeView& pe_;
  std::vector<ImportedFunction>& out_;
  std::unordered_set<uint64_t> tables_;  // addresses of the name tables read
  std::unordered_set<uint64_t> names_;   // addresses of the names read
  std::unordered_set<std::string> ordinals_;  // "<library>#<ordinal>" of the ordinals listed
  size_t entriesLeft_ = kMaxEntriesPerFile;
};

// Which descriptors a pass over a descriptor list reads, by their library's name.
using LibraryFilter = std::function<bool(const std::string&)>;

void ReadImportTable(const PeView& pe, ImportWalk& walk, const LibraryFilter& wanted) {
  const auto directory = pe.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  if (!directory || directory->VirtualAddress == 0) return;
  for (size_t i = 0; i < kMaxDescriptors && !walk.Exhausted(); ++i) {
    const auto offset = pe.Offset(uint64_t{directory->VirtualAddress} + i * sizeof(IMAGE_IMPORT_DESCRIPTOR));
    IMAGE_IMPORT_DESCRIPTOR descriptor{};
    if (!offset || !pe.Read(*offset, descriptor) || descriptor.Name == 0) return;
    const std::string library = Lower(pe.Name(descriptor.Name));
    // Binders may overwrite the first thunks; the original table keeps the names when present.
    const DWORD names = descriptor.OriginalFirstThunk != 0 ? descriptor.OriginalFirstThunk : descriptor.FirstThunk;
    if (!library.empty() && names != 0 && wanted(library)) walk.ReadTable(names, 0, library, false);
  }
}

void ReadDelayImportTable(const PeView& pe, ImportWalk& walk, const LibraryFilter& wanted) {
  const auto directory = pe.Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
  if (!directory || directory->VirtualAddress == 0) return;
  for (size_t i = 0; i < kMaxDescriptors && !walk.Exhausted(); ++i) {
    const auto offset = pe.Offset(uint64_t{directory->VirtualAddress} + i * sizeof(IMAGE_DELAYLOAD_DESCRIPTOR));
    IMAGE_DELAYLOAD_DESCRIPTOR descriptor{};
    if (!offset || !pe.Read(*offset, descriptor) || descriptor.DllNameRVA == 0) return;
    const bool relative = (descriptor.Attributes.AllAttributes & 1) != 0;
    const uint64_t base = relative ? 0 : pe.ImageBase();
    if (descriptor.DllNameRVA < base || descriptor.ImportNameTableRVA < base) continue;
    const std::string library = Lower(pe.Name(descriptor.DllNameRVA - base));
    if (!library.empty() && descriptor.ImportNameTableRVA != 0 && wanted(library)) {
      walk.ReadTable(descriptor.ImportNameTableRVA - base, base, library, true);
    }
  }
}

}  // namespace

bool IsPeImage(std::span<const uint8_t> bytes) { return PeView(bytes).Valid(); }

std::vector<ImportedFunction> ReadImports(std::span<const uint8_t> bytes, const LibraryFilter& readFirst) {
  return ReadImports(bytes, std::vector<LibraryFilter>{readFirst}, nullptr);
}

std::vector<ImportedFunction> ReadImports(std::span<const uint8_t> bytes, const std::vector<LibraryFilter>& readFirst,
                                          bool* exhausted) {
  std::vector<ImportedFunction> imports;
  if (exhausted) *exhausted = false;
  const PeView pe(bytes);
  if (!pe.Valid()) return imports;
  ImportWalk walk(pe, imports);
  // A library belongs to the first pass whose filter takes it; the last pass reads the others.
  const auto passOf = [&](const std::string& library) {
    for (size_t i = 0; i < readFirst.size(); ++i) {
      if (readFirst[i] && readFirst[i](library)) return i;
    }
    return readFirst.size();
  };
  for (size_t pass = 0; pass <= readFirst.size(); ++pass) {
    const LibraryFilter wanted = [&](const std::string& library) { return passOf(library) == pass; };
    ReadImportTable(pe, walk, wanted);
    ReadDelayImportTable(pe, walk, wanted);
  }
  if (exhausted) *exhausted = walk.Exhausted();
  return imports;
}

}  // namespace dw::engine
