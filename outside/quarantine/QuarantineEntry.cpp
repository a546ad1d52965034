// One quarantined file and its metadata; see QuarantineEntry.h.
#include "QuarantineEntry.h"

#include <windows.h>

#include <cstring>

#include "Crc32.h"
#include "Handle.h"

namespace dw::quarantine {
namespace {

constexpr char kMagic[4] = {'D', 'W', 'Q', 0x1A};
constexpr uint32_t kVersion = 1;
// Everything up to and including the seed at 44; the two texts with their lengths follow.
constexpr size_t kFixedHeader = 48;
constexpr size_t kSubmitDateOffset = 20;
// The two limits apply on reading. They cap a header at 48 + 8 + 2 * (32768 + 1024) = 67640 bytes,
// so a damaged size field cannot demand a huge buffer.
constexpr uint32_t kMaxPathChars = 32768;
constexpr uint32_t kMaxNameChars = 1024;
constexpr DWORD kChunk = 256 * 1024;

// xorshift32: cheap, and enough to hide the original's bytes from anything that looks at them.
class MaskStream {
 public:
  // Xorshift never leaves the state zero, which would mask nothing, so a zero seed is replaced by
  // a fixed non-zero one.
  explicit MaskStream(uint32_t seed) : state_(seed != 0 ? seed : 0x9E3779B9u) {}
  void Apply(uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      // One 32-bit word masks four bytes, lowest byte first. The rest of a word carries over to
      // the next call, so chunk sizes do not matter: 5 bytes and then 3 use the same two words as
      // 8 at once.
      if (left_ == 0) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        word_ = state_;
        left_ = 4;
      }
      data[i] ^= static_cast<uint8_t>(word_);
      word_ >>= 8;
      --left_;
    }
  }

 private:
  uint32_t state_;
  uint32_t word_ = 0;
  int left_ = 0;
};

template <typename T>
void Put(std::vector<uint8_t>& out, T value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

void PutText(std::vector<uint8_t>& out, const std::wstring& text) {
  Put(out, static_cast<uint32_t>(text.size()));
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  out.insert(out.end(), bytes, bytes + text.size() * sizeof(wchar_t));
}

// Copies the value at `at` and moves `at` past it; on failure both stay as they were. Subtracting
// after the first test avoids the wrap that `at + sizeof(T)` could suffer.
template <typename T>
bool Get(const std::vector<uint8_t>& in, size_t& at, T& value) {
  if (at > in.size() || sizeof(T) > in.size() - at) return false;
  std::memcpy(&value, in.data() + at, sizeof(T));
  at += sizeof(T);
  return true;
}

// A length of 3 needs 6 more bytes. The subtraction cannot wrap, because a successful Get leaves
// `at` within the buffer. On failure `at` may already stand past the length field.
bool GetText(const std::vector<uint8_t>& in, size_t& at, uint32_t maxChars, std::wstring& text) {
  uint32_t chars = 0;
  if (!Get(in, at, chars) || chars > maxChars || size_t{chars} * 2 > in.size() - at) return false;
  text.assign(reinterpret_cast<const wchar_t*>(in.data() + at), chars);
  at += size_t{chars} * 2;
  return true;
}

// The order of the fields fixes the offsets used elsewhere: 8 for the header size, 20 for the
// submit date, 44 for the seed. The length depends on the two texts alone: with 10 and 4
// characters it is 48 + 4 + 20 + 4 + 8 = 84.
std::vector<uint8_t> HeaderBytes(const QuarantineEntry& entry, uint32_t seed) {
  std::vector<uint8_t> header(kMagic, kMagic + 4);
  Put(header, kVersion);
  Put(header, uint32_t{0});  // header size, filled below
  Put(header, entry.InfectionType);
  Put(header, entry.Risk);
  Put(header, entry.SubmitDate);
  Put(header, entry.QuarantinedAt);
  Put(header, entry.FileSize);
  Put(header, entry.Crc);
  Put(header, seed);
  PutText(header, entry.SourcePath);
  PutText(header, entry.InfectionName);
  const auto size = static_cast<uint32_t>(header.size());
  std::memcpy(header.data() + 8, &size, sizeof(size));
  return header;
}

// A short write counts as failure. The size must fit a DWORD; callers pass a header, a chunk or a
// single field.
bool WriteAll(HANDLE file, const void* data, size_t size) {
  DWORD written = 0;
  return WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

HANDLE OpenForReading(const std::wstring& path) {
  // A running program's file is open for execution, which allows readers; a file that someone is
  // writing is read as it is now.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // The first attempt denies writers, so the content holds still while it is copied. The second
  // also tolerates a writer and is made only when the first fails.
  if (file != INVALID_HANDLE_VALUE) return file;
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

uint32_t NewSeed() {
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  return static_cast<uint32_t>(counter.QuadPart) ^ (GetCurrentProcessId() << 16) ^ GetTickCount();
}

// Streams the original bytes of an entry to `sink`, then checks size and CRC.
template <typename Sink>
bool DecodeEntry(const QuarantineEntry& entry, Sink&& sink) {
  ScopedFileHandle file(CreateFileW(entry.StoreFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return false;
  std::vector<uint8_t> header(kFixedHeader);
  DWORD read = 0;
  if (!ReadFile(file.Get(), header.data(), kFixedHeader, &read, nullptr) || read != kFixedHeader) return false;
  uint32_t headerSize = 0;
  uint32_t seed = 0;
  std::memcpy(&headerSize, header.data() + 8, 4);
  std::memcpy(&seed, header.data() + 44, 4);
  LARGE_INTEGER start{};
  start.QuadPart = headerSize;
  if (!SetFilePointerEx(file.Get(), start, nullptr, FILE_BEGIN)) return false;
  MaskStream mask(seed);
  std::vector<uint8_t> chunk(kChunk);
  uint64_t total = 0;
  uint32_t crc = 0xFFFFFFFF;
  for (;;) {
    if (!ReadFile(file.Get(), chunk.data(), kChunk, &read, nullptr)) return false;
    if (read == 0) break;
    total += read;
    // Stops as soon as the content outgrows the recorded size, so the sink never receives more
    // than FileSize bytes.
    if (total > entry.FileSize) return false;
    // Applying the same stream a second time restores the original bytes. This must precede the
    // CRC, which covers the originals and not the masked form.
    mask.Apply(chunk.data(), read);
    crc = Crc32Update(crc, chunk.data(), read);
    if (!sink(chunk.data(), read)) return false;
  }
  // The sink has already consumed the bytes when this verdict falls, so a caller must discard them
  // on false: ExtractEntry deletes its partial file, ReadEntryContent drops its vector.
  return total == entry.FileSize && ~crc == entry.Crc;
}

}  // namespace

bool WriteEntryFile(const std::wstring& sourceFile, const std::wstring& storeFile, QuarantineEntry& entry) {
  ScopedFileHandle source(OpenForReading(sourceFile));
  if (!source) return false;
  const std::wstring partial = storeFile + L".part";
  // CREATE_NEW refuses an existing partial file, so two writers cannot share one; that early
  // return leaves the other's file alone.
  ScopedFileHandle store(CreateFileW(partial.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!store) return false;
  const uint32_t seed = NewSeed();
  entry.FileSize = 0;
  entry.Crc = 0;
  // A first header holds the place; it is written again once size and CRC are known.
  const auto placeholder = HeaderBytes(entry, seed);
  bool written = WriteAll(store.Get(), placeholder.data(), placeholder.size());
  MaskStream mask(seed);
  std::vector<uint8_t> chunk(kChunk);
  uint32_t crc = 0xFFFFFFFF;
  while (written) {
    DWORD read = 0;
    if (!ReadFile(source.Get(), chunk.data(), kChunk, &read, nullptr)) {
      written = false;
      break;
    }
    if (read == 0) break;
    // The CRC is taken before masking, because Apply changes the chunk in place.
    crc = Crc32Update(crc, chunk.data(), read);
    entry.FileSize += read;
    mask.Apply(chunk.data(), read);
    written = WriteAll(store.Get(), chunk.data(), read);
  }
  if (written) {
    // The header again, now with the size and CRC of what was actually read.
    entry.Crc = ~crc;
    // Texts and seed are unchanged, so this header is exactly as long as the placeholder and does
    // not reach into the content behind it.
    const auto header = HeaderBytes(entry, seed);
    LARGE_INTEGER start{};
    written = SetFilePointerEx(store.Get(), start, nullptr, FILE_BEGIN) &&
              WriteAll(store.Get(), header.data(), header.size()) && FlushFileBuffers(store.Get());
  }
  // The handle shares nothing, so it must be closed before the file can be renamed or deleted.
  store.Reset();
  // Without the replace flag the move fails when `storeFile` exists, so an earlier entry is never
  // overwritten.
  if (!written || !MoveFileExW(partial.c_str(), storeFile.c_str(), MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(partial.c_str());
    return false;
  }
  // Set on success only, whereas FileSize and Crc may have changed even when the function fails.
  entry.StoreFile = storeFile;
  return true;
}

std::optional<QuarantineEntry> ReadEntryHeader(const std::wstring& storeFile) {
  ScopedFileHandle file(CreateFileW(storeFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::vector<uint8_t> fixed(kFixedHeader);
  DWORD read = 0;
  if (!ReadFile(file.Get(), fixed.data(), kFixedHeader, &read, nullptr) || read != kFixedHeader ||
      std::memcmp(fixed.data(), kMagic, 4) != 0) {
    return std::nullopt;
  }
  size_t at = 4;
  uint32_t version = 0;
  uint32_t headerSize = 0;
  Get(fixed, at, version);
  Get(fixed, at, headerSize);
  // The smallest header is 56 bytes: the fixed part and two zero text lengths. The lower bound
  // also keeps the subtraction for `rest` from wrapping.
  if (version != kVersion || headerSize < kFixedHeader + 8 ||
      headerSize > kFixedHeader + 8 + 2 * (kMaxPathChars + kMaxNameChars)) {
    return std::nullopt;
  }
  std::vector<uint8_t> header(headerSize);
  std::memcpy(header.data(), fixed.data(), kFixedHeader);
  const DWORD rest = headerSize - kFixedHeader;
  if (!ReadFile(file.Get(), header.data() + kFixedHeader, rest, &read, nullptr) || read != rest) return std::nullopt;

  QuarantineEntry entry;
  entry.StoreFile = storeFile;
  uint32_t seed = 0;
  // Skips magic, version and header size, which are checked above. The calls run left to right and
  // each advances `at`, so their order must match HeaderBytes.
  at = 12;
  if (!Get(header, at, entry.InfectionType) || !Get(header, at, entry.Risk) || !Get(header, at, entry.SubmitDate) ||
      !Get(header, at, entry.QuarantinedAt) || !Get(header, at, entry.FileSize) || !Get(header, at, entry.Crc) ||
      !Get(header, at, seed) || !GetText(header, at, kMaxPathChars, entry.SourcePath) ||
      !GetText(header, at, kMaxNameChars, entry.InfectionName)) {
    return std::nullopt;
  }
  return entry;
}

bool ExtractEntry(const QuarantineEntry& entry, const std::wstring& target) {
  const std::wstring partial = target + L".restoring";
  // CREATE_ALWAYS takes over a partial file left by an interrupted restore. The target itself
  // stays untouched until the final move.
  ScopedFileHandle out(CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                   nullptr));
  if (!out) return false;
  bool ok = DecodeEntry(entry, [&](const uint8_t* data, size_t size) { return WriteAll(out.Get(), data, size); }) &&
            FlushFileBuffers(out.Get());
  out.Reset();
  ok = ok && MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(partial.c_str());
  return ok;
}

std::optional<std::vector<uint8_t>> ReadEntryContent(const QuarantineEntry& entry, uint64_t maxBytes) {
  // Checked before the reserve, so a recorded size above the caller's limit allocates nothing.
  if (entry.FileSize > maxBytes) return std::nullopt;
  std::vector<uint8_t> content;
  content.reserve(static_cast<size_t>(entry.FileSize));
  if (!DecodeEntry(entry, [&](const uint8_t* data, size_t size) {
        content.insert(content.end(), data, data + size);
        return true;
      })) {
    return std::nullopt;
  }
  return content;
}

// Overwrites four bytes of the header in place. The CRC covers the content alone and stays valid;
// the entry passed in is not updated, so the caller must do that.
bool WriteSubmitDate(const QuarantineEntry& entry, uint32_t submitDate) {
  ScopedFileHandle file(CreateFileW(entry.StoreFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER at{};
  at.QuadPart = kSubmitDateOffset;
  return file && SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN) &&
         WriteAll(file.Get(), &submitDate, sizeof(submitDate)) && FlushFileBuffers(file.Get());
}

}  // namespace dw::quarantine
