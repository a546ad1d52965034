// Files made in memory for the engine to scan; see CraftedFiles.h.
#include "CraftedFiles.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace dwtest {
namespace {

// Builds two kinds of file as byte strings, a 32-bit program with one section and a ZIP archive.
// For a program, the section is filled first with descriptors, tables and names, and the headers
// are put in front once its size is known. For an archive, the members are written first while
// their checksums, sizes and offsets are noted, and the directory is then made from those notes.
// The two bombs are ordinary input to these builders, with one table or one member referred to
// many times.
constexpr uint32_t kHeadersSize = 0x200;  // also the file alignment
constexpr uint32_t kSectionRva = 0x1000;  // also the section alignment

// Multiples stay as they are and other values go up to the next one: with 0x200, 0x200 stays and
// 0x201 gives 0x400.
uint32_t AlignUp(size_t value, uint32_t alignment) {
  return static_cast<uint32_t>((value + alignment - 1) / alignment * alignment);
}

// Copies the object's memory as it stands, so it suits only plain structures and integers whose
// layout is already that of the file.
template <typename T>
void Append(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Little-endian field of `bytes` bytes, as ZIP records hold them.
void AppendLe(std::string& out, uint32_t value, int bytes) {
  // The lowest byte goes first, so 0x21 in two bytes is 21 00. A field has at most four bytes,
  // since a 32-bit value can't be shifted by 32.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The one section of the image, filled front to back; addresses are relative to the image.
class Section {
 public:
  uint32_t Rva() const { return kSectionRva + static_cast<uint32_t>(bytes_.size()); }
  // Returns the address the block starts at, taken before the section grows. The zero fill
  // matters: entries that are never written serve as the terminators of the tables.
  uint32_t Reserve(size_t size) {
    const uint32_t rva = Rva();
    bytes_.append(size, '\0');
    return rva;
  }
  // Overwrites bytes that were reserved before and never grows the section, so the whole range
  // must already exist.
  void Put(uint32_t rva, const void* data, size_t size) { std::memcpy(&bytes_[rva - kSectionRva], data, size); }
  // A zero-terminated string stored once however often it is asked for, after `prefix` zero bytes.
  uint32_t Text(const std::string& text, size_t prefix) {
    // The text alone is the key, so a text must be asked for with the same prefix each time. The
    // address returned is that of the prefix, not of the first character.
    const auto [known, added] = texts_.emplace(text, 0);
    if (added) {
      known->second = Reserve(prefix);
      bytes_.append(text);
      // "GetTickCount" has 12 characters and gets two zeros, 14 bytes in all; a text of 11 gets
      // one, 12 in all. With prefixes of 0 or 2 the next item starts at an even address.
      bytes_.append(text.size() % 2 == 0 ? 2 : 1, '\0');  // terminated and kept even
    }
    return known->second;
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::map<std::string, uint32_t> texts_;
};

struct Directories {
  IMAGE_DATA_DIRECTORY imports{};
  IMAGE_DATA_DIRECTORY delayImports{};
  IMAGE_DATA_DIRECTORY exports{};
};

std::string Headers(uint32_t sectionSize, const Directories& directories, bool library) {
  IMAGE_DOS_HEADER dos{};
  dos.e_magic = IMAGE_DOS_SIGNATURE;
  dos.e_lfanew = sizeof(dos);
  IMAGE_FILE_HEADER file{};
  file.Machine = IMAGE_FILE_MACHINE_I386;
  file.NumberOfSections = 1;
  file.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER32);
  file.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_32BIT_MACHINE | (library ? IMAGE_FILE_DLL : 0);
  IMAGE_OPTIONAL_HEADER32 optional{};
  optional.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
  optional.AddressOfEntryPoint = kSectionRva;
  optional.ImageBase = 0x400000;
  optional.SectionAlignment = kSectionRva;
  optional.FileAlignment = kHeadersSize;
  optional.MajorOperatingSystemVersion = 4;
  optional.MajorSubsystemVersion = 4;
  optional.SizeOfImage = kSectionRva + AlignUp(sectionSize, kSectionRva);
  optional.SizeOfHeaders = kHeadersSize;
  optional.Subsystem = IMAGE_SUBSYSTEM_WINDOWS_CUI;
  optional.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
  optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT] = directories.imports;
  optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT] = directories.delayImports;
  optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT] = directories.exports;
  IMAGE_SECTION_HEADER section{};
  std::memcpy(section.Name, ".idata", 6);
  section.Misc.VirtualSize = sectionSize;
  section.VirtualAddress = kSectionRva;
  section.SizeOfRawData = AlignUp(sectionSize, kHeadersSize);
  section.PointerToRawData = kHeadersSize;
  section.Characteristics = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE;

  std::string headers;
  Append(headers, dos);
  Append(headers, DWORD{IMAGE_NT_SIGNATURE});
  Append(headers, file);
  Append(headers, optional);
  Append(headers, section);
  headers.resize(kHeadersSize, '\0');
  return headers;
}

// Negative window bits give a bare deflate stream without zlib's header and checksum, as a ZIP
// member needs. An empty result means failure, since even empty input packs to a few bytes.
std::string RawDeflate(const std::string& bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound gives the largest possible output, so a single deflate call with Z_FINISH can end
  // the stream.
  std::string packed(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  return done ? packed : std::string();
}

// The fields a local header and a central directory entry share, from "version needed" on.
void AppendMemberFields(std::string& out, const ZipMember& member, uint32_t crc, size_t packedSize) {
  AppendLe(out, 20, 2);  // version needed: 2.0
  AppendLe(out, 0, 2);   // flags
  AppendLe(out, member.deflated ? 8 : 0, 2);
  AppendLe(out, 0, 2);     // time
  // Month 1 shifted left by 5 plus day 1 is 0x21; the year bits count from 1980 and stay 0.
  AppendLe(out, 0x21, 2);  // date: 1 January 1980
  AppendLe(out, crc, 4);
  AppendLe(out, static_cast<uint32_t>(packedSize), 4);
  AppendLe(out, static_cast<uint32_t>(member.bytes.size()), 4);
  AppendLe(out, static_cast<uint32_t>(member.name.size()), 2);
  AppendLe(out, 0, 2);  // extra field length
}

// The entry of a name table for a function: its IMAGE_IMPORT_BY_NAME, or "#<number>" by ordinal.
uint32_t ThunkFor(Section& section, const std::string& name) {
  if (name.size() > 1 && name[0] == '#') return IMAGE_ORDINAL_FLAG32 | static_cast<uint32_t>(std::stoul(name.substr(1)));
  return section.Text(name, sizeof(WORD));  // IMAGE_IMPORT_BY_NAME: hint, name
}

IMAGE_DATA_DIRECTORY ExportTable(Section& section, const ImportLayout& layout) {
  const uint32_t directoryRva = section.Reserve(sizeof(IMAGE_EXPORT_DIRECTORY));
  const uint32_t namesRva = section.Reserve(layout.exports.size() * sizeof(uint32_t));
  const uint32_t ordinalsRva = section.Reserve(layout.exports.size() * sizeof(WORD) + 2);
  const uint32_t functionsRva = section.Reserve(sizeof(uint32_t));
  const uint32_t code = kSectionRva;
  section.Put(functionsRva, &code, sizeof(code));
  // Names of their own, not shared with the import names (which a hint precedes), each once.
  std::map<std::string, uint32_t> stored;
  for (size_t i = 0; i < layout.exports.size(); ++i) {
    const std::string& name = layout.exports[i];
    auto [known, added] = stored.emplace(name, 0);
    if (added) {
      known->second = section.Reserve(name.size() + 2);
      section.Put(known->second, name.data(), name.size());
    }
    const uint32_t nameRva = known->second;
    section.Put(static_cast<uint32_t>(namesRva + i * sizeof(uint32_t)), &nameRva, sizeof(nameRva));
  }
  IMAGE_EXPORT_DIRECTORY directory{};
  directory.Name = section.Text("crafted.dll", 0);
  directory.Base = 1;
  directory.NumberOfFunctions = 1;
  directory.NumberOfNames = layout.declaredExports != 0 ? layout.declaredExports : static_cast<DWORD>(layout.exports.size());
  directory.AddressOfFunctions = functionsRva;
  directory.AddressOfNames = namesRva;
  directory.AddressOfNameOrdinals = ordinalsRva;
  section.Put(directoryRva, &directory, sizeof(directory));
  return {directoryRva, sizeof(directory)};
}

}  // namespace

std::string ProgramWithImports(const ImportLayout& layout, size_t size) {
  Section section;
  size_t plain = 0;
  for (const auto& entry : layout.descriptors) plain += entry.delayed ? 0 : 1;
  const size_t delayed = layout.descriptors.size() - plain;
  const size_t descriptorsSize = (plain + 1) * sizeof(IMAGE_IMPORT_DESCRIPTOR);
  const uint32_t descriptorsRva = section.Reserve(descriptorsSize);
  const size_t delayDescriptorsSize = delayed == 0 ? 0 : (delayed + 1) * sizeof(IMAGE_DELAYLOAD_DESCRIPTOR);
  const uint32_t delayDescriptorsRva = section.Reserve(delayDescriptorsSize);
  std::vector<uint32_t> tableRvas;
  for (const auto& names : layout.tables) {
    const uint32_t tableRva = section.Reserve((names.size() + 1) * sizeof(uint32_t));
    for (size_t i = 0; i < names.size(); ++i) {
      const uint32_t thunk = ThunkFor(section, names[i]);
      section.Put(static_cast<uint32_t>(tableRva + i * sizeof(uint32_t)), &thunk, sizeof(thunk));
    }
    tableRvas.push_back(tableRva);
  }
  size_t plainAt = 0;
  size_t delayedAt = 0;
  for (const auto& entry : layout.descriptors) {
    const auto table = static_cast<DWORD>(tableRvas.at(entry.table) + entry.first * sizeof(uint32_t));
    if (entry.delayed) {
      IMAGE_DELAYLOAD_DESCRIPTOR descriptor{};
      descriptor.Attributes.AllAttributes = 1;  // addresses relative to the image
      descriptor.DllNameRVA = section.Text(entry.library, 0);
      descriptor.ImportNameTableRVA = table;
      descriptor.ImportAddressTableRVA = table;
      section.Put(static_cast<uint32_t>(delayDescriptorsRva + delayedAt++ * sizeof(descriptor)), &descriptor,
                  sizeof(descriptor));
      continue;
    }
    IMAGE_IMPORT_DESCRIPTOR descriptor{};
    descriptor.OriginalFirstThunk = table;
    descriptor.FirstThunk = descriptor.OriginalFirstThunk;
    descriptor.Name = section.Text(entry.library, 0);
    section.Put(static_cast<uint32_t>(descriptorsRva + plainAt++ * sizeof(descriptor)), &descriptor, sizeof(descriptor));
  }
  Directories directories;
  directories.imports = {descriptorsRva, static_cast<DWORD>(descriptorsSize)};
  if (delayed != 0) directories.delayImports = {delayDescriptorsRva, static_cast<DWORD>(delayDescriptorsSize)};
  if (layout.library) directories.exports = ExportTable(section, layout);
  const auto sectionSize = static_cast<uint32_t>(section.Bytes().size());
  std::string image = Headers(sectionSize, directories, layout.library) + section.Bytes();
  image.resize(std::max<size_t>(kHeadersSize + AlignUp(sectionSize, kHeadersSize), size), '\0');
  return image;
}

ImportLayout SharedImportTableBomb() {
  ImportLayout layout;
  layout.tables = {std::vector<std::string>(8192, "GetTickCount"), {"RasDialA"}};
  // A reader that walks the table for each descriptor visits 511 * 8192 = 4,186,112 entries,
  // though the table takes only about 32 KB of the file.
  layout.descriptors.assign(511, {"kernel32.dll", 0, 0});
  layout.descriptors.push_back({"rasapi32.dll", 1, 0});
  return layout;
}

std::string ZipArchive(const std::vector<ZipMember>& members, const std::vector<size_t>& directory) {
  std::string archive;
  std::vector<uint32_t> crcs;
  std::vector<size_t> packedSizes;
  std::vector<uint32_t> offsets;
  for (const auto& member : members) {
    const std::string data = member.deflated ? RawDeflate(member.bytes) : member.bytes;
    const auto* bytes = reinterpret_cast<const Bytef*>(member.bytes.data());
    // The checksum covers the unpacked bytes, whichever way the member is stored.
    crcs.push_back(static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(member.bytes.size()))));
    packedSizes.push_back(data.size());
    // Noted before the header is written, as the directory points at the header and not at the
    // data.
    offsets.push_back(static_cast<uint32_t>(archive.size()));
    AppendLe(archive, 0x04034b50, 4);
    AppendMemberFields(archive, member, crcs.back(), data.size());
    archive += member.name + data;
  }
  const auto directoryOffset = static_cast<uint32_t>(archive.size());
  for (const size_t index : directory) {
    // Throws on an index out of range, before the notes below are read with it.
    const auto& member = members.at(index);
    AppendLe(archive, 0x02014b50, 4);
    AppendLe(archive, 20, 2);  // made by: 2.0
    AppendMemberFields(archive, member, crcs[index], packedSizes[index]);
    AppendLe(archive, 0, 2);  // comment length
    AppendLe(archive, 0, 2);  // disk
    AppendLe(archive, 0, 2);  // internal attributes
    AppendLe(archive, 0, 4);  // external attributes
    // A member listed again gets the same offset, so each further listing costs a directory entry
    // but no second copy of the data.
    AppendLe(archive, offsets[index], 4);
    archive += member.name;
  }
  const auto directorySize = static_cast<uint32_t>(archive.size() - directoryOffset);
  AppendLe(archive, 0x06054b50, 4);
  AppendLe(archive, 0, 4);  // this disk, the directory's disk
  // The count is a 16-bit field, so the directory can list at most 65535 entries.
  AppendLe(archive, static_cast<uint32_t>(directory.size()), 2);
  AppendLe(archive, static_cast<uint32_t>(directory.size()), 2);
  AppendLe(archive, directorySize, 4);
  AppendLe(archive, directoryOffset, 4);
  AppendLe(archive, 0, 2);  // comment length
  return archive;
}

std::string RepeatedMemberBomb(size_t entries) {
  // Each listing adds 46 + 9 = 55 bytes and asks for another 16 MB: 100 entries make 1600 MB of
  // unpacking.
  return ZipArchive({{"zeros.bin", std::string(16 << 20, '\0'), true}}, std::vector<size_t>(entries, 0));
}

}  // namespace dwtest
