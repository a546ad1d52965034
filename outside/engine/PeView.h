// A read-only view of a PE image held in memory: its headers, data directories and sections,
// with every offset and size checked against the bytes, so that a damaged or hostile file can only
// make a lookup fail. The readers of the import and export tables share it.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dw::engine {

// Longest name read from a table; real names are far shorter.
inline constexpr size_t kMaxPeNameLength = 512;

class PeView {
 public:
  explicit PeView(std::span<const uint8_t> bytes) : bytes_(bytes) { valid_ = Parse(); }

  bool Valid() const { return valid_; }
  bool Is64() const { return is64_; }
  // Whether the file header marks the image as a library (IMAGE_FILE_DLL).
  bool IsLibrary() const { return isLibrary_; }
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
    const size_t available = std::min(bytes_.size() - *offset, kMaxPeNameLength);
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
    isLibrary_ = (file.Characteristics & IMAGE_FILE_DLL) != 0;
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
  bool isLibrary_ = false;
  uint64_t imageBase_ = 0;
  uint64_t sizeOfHeaders_ = 0;
  std::vector<IMAGE_DATA_DIRECTORY> directories_;
  std::vector<IMAGE_SECTION_HEADER> sections_;
};

}  // namespace dw::engine
