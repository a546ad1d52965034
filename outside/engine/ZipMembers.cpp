// The members of a ZIP archive held in memory; see ZipMembers.h.
#include "ZipMembers.h"

#include <windows.h>
#include <zlib.h>

#include <cstring>
#include <unordered_set>
#include <vector>

namespace dw::engine {
namespace {

// Walks a ZIP archive through its central directory and hands the bytes of each usable member to a
// callback. The end record, found from the back, gives the directory's place; each directory entry
// leads to a local header, and that to the data. Stored members are views into the archive, while
// deflated ones share one buffer that the next member overwrites, so a visitor must not keep the
// span. Reader's U16, U32 and Span do not check bounds themselves: a Has or size test has to come
// first.
constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr size_t kEndOfDirectorySize = 22;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kMaxCommentSize = 0xFFFF;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
// Member bytes one walk hands out beyond the archive's own size, in members of the size limit.
// Real members lie side by side, so stored ones stay within the archive and only unpacking adds
// to it; members listed again or overlapping cannot multiply the work past this.
constexpr uint64_t kUnpackedMembersPerArchive = 4;

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // Subtracts instead of adding offset and size, which could wrap. With 100 bytes, offset 90 and
  // size 20 fail because 20 exceeds the remaining 10.
  bool Has(size_t offset, size_t size) const { return offset <= bytes_.size() && size <= bytes_.size() - offset; }
  uint16_t U16(size_t offset) const { return static_cast<uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8)); }
  uint32_t U32(size_t offset) const { return U16(offset) | (static_cast<uint32_t>(U16(offset + 2)) << 16); }
  std::span<const uint8_t> Span(size_t offset, size_t size) const { return bytes_.subspan(offset, size); }
  size_t Size() const { return bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
};

// Offset of the end-of-directory record, searched backwards over the longest possible comment.
bool FindEndOfDirectory(const Reader& zip, size_t& at) {
  if (zip.Size() < kEndOfDirectorySize) return false;
  const size_t last = zip.Size() - kEndOfDirectorySize;
  const size_t first = last > kMaxCommentSize ? last - kMaxCommentSize : 0;
  // The test sees the offset before the decrement, so both last and first are tried and an
  // unsigned offset cannot run below zero: with 22 bytes only offset 0 is read.
  for (size_t offset = last + 1; offset-- > first;) {
    if (zip.U32(offset) == kEndOfDirectory) {
      at = offset;
      return true;
    }
  }
  return false;
}

std::wstring MemberName(std::span<const uint8_t> bytes, bool utf8) {
  if (bytes.empty()) return {};
  const UINT codePage = utf8 ? CP_UTF8 : CP_OEMCP;
  const auto* text = reinterpret_cast<const char*>(bytes.data());
  // An undecodable name gives length 0 and so an empty name, which makes the walk skip the member.
  const int length = MultiByteToWideChar(codePage, 0, text, static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring name(static_cast<size_t>(length), L'\0');
  if (length > 0) MultiByteToWideChar(codePage, 0, text, static_cast<int>(bytes.size()), name.data(), length);
  return name;
}

bool Inflate(std::span<const uint8_t> packed, std::vector<uint8_t>& out) {
  z_stream stream{};
  // Negative window bits select raw deflate data, as ZIP members carry no zlib header.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  // The output buffer has exactly the declared size: a longer stream cannot finish in it, and a
  // shorter one ends with a smaller total_out. Both count as failure.
  const int result = inflate(&stream, Z_FINISH);
  const bool whole = result == Z_STREAM_END && stream.total_out == out.size();
  inflateEnd(&stream);
  return whole;
}

}  // namespace

bool IsZipArchive(std::span<const uint8_t> bytes) {
  return bytes.size() >= 4 && Reader(bytes).U32(0) == kLocalHeader;
}

void ForEachZipMember(std::span<const uint8_t> archive, uint32_t maxMemberSize,
                      const std::function<bool(const std::wstring& name, std::span<const uint8_t> bytes)>& visit) {
  const Reader zip(archive);
  size_t end = 0;
  if (!FindEndOfDirectory(zip, end)) return;
  const uint16_t count = zip.U16(end + 10);
  size_t entry = zip.U32(end + 16);
  std::vector<uint8_t> unpacked;
  std::unordered_set<size_t> locals;  // local headers already looked at
  // An archive of 1,000 bytes with a limit of 5,000 gets 21,000.
  uint64_t budget = archive.size() + kUnpackedMembersPerArchive * maxMemberSize;
  for (uint16_t i = 0; i < count; ++i) {
    if (!zip.Has(entry, kCentralHeaderSize) || zip.U32(entry) != kCentralHeader) return;
    const uint16_t flags = zip.U16(entry + 8);
    const uint16_t method = zip.U16(entry + 10);
    const uint32_t packedSize = zip.U32(entry + 20);
    const uint32_t size = zip.U32(entry + 24);
    const uint16_t nameLength = zip.U16(entry + 28);
    const size_t next = entry + kCentralHeaderSize + nameLength + zip.U16(entry + 30) + zip.U16(entry + 32);
    const size_t local = zip.U32(entry + 42);
    if (!zip.Has(entry + kCentralHeaderSize, nameLength)) return;
    const std::wstring name = MemberName(zip.Span(entry + kCentralHeaderSize, nameLength), (flags & 0x800) != 0);
    // Moves on before the checks below, so that a skipped member does not hold up the walk.
    entry = next;

    const bool usable = !(flags & 1) && (method == kStored || method == kDeflated) && size <= maxMemberSize &&
                        (method != kStored || packedSize == size) && !name.empty() && name.back() != L'/';
    if (!usable || !zip.Has(local, kLocalHeaderSize) || zip.U32(local) != kLocalHeader) continue;
    // Uses the local header's own name and extra lengths, since they may differ from the
    // directory's; a header at 0 with lengths 5 and 0 puts the data at 35.
    const size_t data = local + kLocalHeaderSize + zip.U16(local + 26) + zip.U16(local + 28);
    if (!zip.Has(data, packedSize) || !locals.insert(local).second) continue;
    // Counted before unpacking, whether that then succeeds or not: the declared size is all an
    // inflate may write.
    if (size > budget) return;
    budget -= size;
    const auto packed = zip.Span(data, packedSize);
    std::span<const uint8_t> member = packed;
    if (method == kDeflated) {
      unpacked.assign(size, 0);
      // An empty vector may have a null data pointer, which inflate refuses, so a member of size 0
      // is handed out without unpacking.
      if (size != 0 && !Inflate(packed, unpacked)) continue;
      member = unpacked;
    }
    if (!visit(name, member)) return;
  }
}

}  // namespace dw::engine
