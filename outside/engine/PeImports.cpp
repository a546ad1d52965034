// Reading the functions a PE file imports by name; see PeImports.h.
#include "PeImports.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_set>

namespace dw::engine {
namespace {

// Limits that keep a crafted table from making the walk long; real programs stay far below them.
constexpr size_t kMaxDescriptors = 512;
constexpr size_t kMaxThunksPerLibrary = 8192;
constexpr size_t kMaxNameLength = 512;
// Name-table entries read per file over all its tables: real programs import a few thousand
// functions at most, while overlapping tables could otherwise make every descriptor read the most.
constexpr size_t kMaxEntriesPerFile = 16384;

class PeView {
 public:
  explicit PeView(std::span<const uint8_t> bytes) : bytes_(bytes) { valid_ = Parse(); }

  bool Valid() const { return valid_; }
  bool Is64() const { return is64_; }
  uint64_t ImageBase() const { return imageBase_; }

  std::optional<IMAGE_DATA_DIRECTORY> Directory(size_t index) const {
    if (index >= directories_.size()) return std::nullopt;
    return directories_[index];
  }

  template <typename T>
  bool Read(size_t offset, T& out) const {
    if (offset > bytes_.size() || sizeof(T) > bytes_.size() - offset) return false;
    std::memcpy(&out, bytes_.data() + offset, sizeof(T));
    return true;
  }

  // File offset of a relative virtual address, when the file holds that address.
  // The sections are kept in address order and searched by halves, so that a file of 65535
  // sections costs a lookup no more than a few steps. Sections that overlap, which no loader
  // accepts, resolve to the one that starts last below the address.
  std::optional<size_t> Offset(uint64_t rva) const {
    if (rva < sizeOfHeaders_) return rva < bytes_.size() ? std::optional<size_t>(rva) : std::nullopt;
    const auto after = std::upper_bound(sections_.begin(), sections_.end(), rva,
                                        [](uint64_t address, const IMAGE_SECTION_HEADER& section) {
                                          return address < section.VirtualAddress;
                                        });
    if (after == sections_.begin()) return std::nullopt;
    const auto& section = *std::prev(after);
    const uint64_t start = section.VirtualAddress;
    const uint64_t extent = std::max<uint64_t>(section.Misc.VirtualSize, section.SizeOfRawData);
    if (rva >= start + extent) return std::nullopt;
    const uint64_t inSection = rva - start;
    if (inSection >= section.SizeOfRawData) return std::nullopt;  // zero-filled, not in the file
    const uint64_t offset = uint64_t{section.PointerToRawData} + inSection;
    if (offset >= bytes_.size()) return std::nullopt;
    return static_cast<size_t>(offset);
  }

  // A zero-terminated ASCII name at an address; empty when it is missing, unterminated or long.
  std::string Name(uint64_t rva) const {
    const auto offset = Offset(rva);
    if (!offset) return {};
    const size_t available = std::min(bytes_.size() - *offset, kMaxNameLength);
    const auto* start = reinterpret_cast<const char*>(bytes_.data() + *offset);
    const void* end = std::memchr(start, 0, available);
    if (!end) return {};
    return std::string(start, static_cast<const char*>(end));
  }

 private:
  bool Parse() {
    IMAGE_DOS_HEADER dos{};
    if (!Read(0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) return false;
    const size_t ntOffset = static_cast<size_t>(dos.e_lfanew);
    DWORD signature = 0;
    IMAGE_FILE_HEADER file{};
    if (!Read(ntOffset, signature) || signature != IMAGE_NT_SIGNATURE) return false;
    if (!Read(ntOffset + sizeof(DWORD), file)) return false;
    const size_t optionalOffset = ntOffset + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
    WORD magic = 0;
    if (!Read(optionalOffset, magic)) return false;
    DWORD directoryCount = 0;
    size_t directoriesOffset = 0;
    if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
      IMAGE_OPTIONAL_HEADER32 optional{};
      if (!ReadOptional(optionalOffset, file.SizeOfOptionalHeader, optional)) return false;
      imageBase_ = optional.ImageBase;
      sizeOfHeaders_ = optional.SizeOfHeaders;
      directoryCount = optional.NumberOfRvaAndSizes;
      directoriesOffset = optionalOffset + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
    } else if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
      IMAGE_OPTIONAL_HEADER64 optional{};
      if (!ReadOptional(optionalOffset, file.SizeOfOptionalHeader, optional)) return false;
      is64_ = true;
      imageBase_ = optional.ImageBase;
      sizeOfHeaders_ = optional.SizeOfHeaders;
      directoryCount = optional.NumberOfRvaAndSizes;
      directoriesOffset = optionalOffset + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
    } else {
      return false;
    }
    directoryCount = std::min<DWORD>(directoryCount, IMAGE_NUMBEROF_DIRECTORY_ENTRIES);
    for (DWORD i = 0; i < directoryCount; ++i) {
      IMAGE_DATA_DIRECTORY directory{};
      if (!Read(directoriesOffset + i * sizeof(directory), directory)) break;
      directories_.push_back(directory);
    }
    const size_t sectionsOffset = optionalOffset + file.SizeOfOptionalHeader;
    for (WORD i = 0; i < file.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER section{};
      if (!Read(sectionsOffset + i * sizeof(section), section)) break;
      sections_.push_back(section);
    }
    std::stable_sort(sections_.begin(), sections_.end(), [](const auto& a, const auto& b) {
      return a.VirtualAddress < b.VirtualAddress;
    });
    return true;
  }

  // The optional header may be declared shorter than its structure; the rest then reads as zero.
  template <typename Header>
  bool ReadOptional(size_t offset, size_t declaredSize, Header& out) const {
    const size_t size = std::min(declaredSize, sizeof(Header));
    if (size < offsetof(Header, DataDirectory) || offset > bytes_.size() || size > bytes_.size() - offset) {
      return false;
    }
    std::memcpy(&out, bytes_.data() + offset, size);
    return true;
  }

  std::span<const uint8_t> bytes_;
  bool valid_ = false;
  bool is64_ = false;
  uint64_t imageBase_ = 0;
  uint64_t sizeOfHeaders_ = 0;
  std::vector<IMAGE_DATA_DIRECTORY> directories_;
  std::vector<IMAGE_SECTION_HEADER> sections_;
};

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
  // functions imported by name. `base` is subtracted from every address: 0 for relative tables,
  // the image base for the old delay-load tables that hold virtual addresses.
  void ReadTable(uint64_t tableRva, uint64_t base, const std::string& library) {
    if (!tables_.insert(tableRva).second) return;
    const size_t thunkSize = pe_.Is64() ? 8 : 4;
    const uint64_t ordinalFlag = pe_.Is64() ? IMAGE_ORDINAL_FLAG64 : IMAGE_ORDINAL_FLAG32;
    for (size_t i = 0; i < kMaxThunksPerLibrary && entriesLeft_ != 0; ++i, --entriesLeft_) {
      const auto thunk = Thunk(tableRva + i * thunkSize);
      if (!thunk || *thunk == 0) return;
      if (*thunk & ordinalFlag) continue;
      if (*thunk < base || !names_.insert(*thunk - base).second) continue;
      // IMAGE_IMPORT_BY_NAME: a 16-bit hint, then the name.
      std::string function = pe_.Name(*thunk - base + sizeof(WORD));
      if (!function.empty()) out_.push_back({library, std::move(function)});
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
    if (!library.empty() && names != 0 && wanted(library)) walk.ReadTable(names, 0, library);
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
      walk.ReadTable(descriptor.ImportNameTableRVA - base, base, library);
    }
  }
}

}  // namespace

bool IsPeImage(std::span<const uint8_t> bytes) { return PeView(bytes).Valid(); }

std::vector<ImportedFunction> ReadImports(std::span<const uint8_t> bytes, const LibraryFilter& readFirst) {
  std::vector<ImportedFunction> imports;
  const PeView pe(bytes);
  if (!pe.Valid()) return imports;
  ImportWalk walk(pe, imports);
  const LibraryFilter passes[] = {
      [&](const std::string& library) { return readFirst && readFirst(library); },
      [&](const std::string& library) { return !readFirst || !readFirst(library); },
  };
  for (const auto& wanted : passes) {
    ReadImportTable(pe, walk, wanted);
    ReadDelayImportTable(pe, walk, wanted);
  }
  return imports;
}

}  // namespace dw::engine
