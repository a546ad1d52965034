// The file that carries a quarantined file to the analysts; see SubmitPackage.h.
#include "SubmitPackage.h"

#include <windows.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "Handle.h"

namespace dw::quarantine {
namespace {

// Builds the whole package in memory, then writes it in one call. The texts and the file, each
// after its length, form a payload that is compressed straight behind the header in the same
// buffer. A partial file takes the write and is renamed at the end.
constexpr char kMagic[8] = {'D', 'W', 'S', 'U', 'B', 'M', 'I', 'T'};
constexpr uint32_t kVersion = 1;

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  // Lowest byte first on any processor: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
  // The length field has 32 bits, so a block must stay below 4 GiB.
  PutU32(out, static_cast<uint32_t>(size));
  const auto* bytes = static_cast<const uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

}  // namespace

bool WriteSubmitPackage(const std::wstring& target, const SubmitTexts& texts, std::span<const uint8_t> original) {
  std::vector<uint8_t> payload;
  for (const auto& text : texts) PutBytes(payload, text.data(), text.size() * sizeof(wchar_t));
  PutBytes(payload, original.data(), original.size());

  // The worst-case size, so compress2 has enough room; it then sets packedSize to the length
  // really used, and the second resize cuts off the rest.
  uLongf packedSize = compressBound(static_cast<uLong>(payload.size()));
  std::vector<uint8_t> file(kMagic, kMagic + sizeof(kMagic));
  PutU32(file, kVersion);
  PutU32(file, static_cast<uint32_t>(payload.size()));
  const size_t headerSize = file.size();
  file.resize(headerSize + packedSize);
  if (compress2(file.data() + headerSize, &packedSize, payload.data(), static_cast<uLong>(payload.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    return false;
  }
  file.resize(headerSize + packedSize);

  const std::wstring partial = target + L".part";
  ScopedFileHandle out(CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                   nullptr));
  if (!out) return false;
  DWORD written = 0;
  bool ok = WriteFile(out.Get(), file.data(), static_cast<DWORD>(file.size()), &written, nullptr) &&
            written == file.size() && FlushFileBuffers(out.Get());
  // Opened without sharing, so it must be closed before the file can be renamed or deleted.
  out.Reset();
  ok = ok && MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(partial.c_str());
  return ok;
}

}  // namespace dw::quarantine
