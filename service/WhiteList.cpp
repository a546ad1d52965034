// The service's whitelist: reading "vtwl.dat" and answering lookups; see WhiteList.h.
#include "WhiteList.h"

#include <windows.h>

#include <array>
#include <cstring>

#include "Handle.h"
#include "Hash.h"
#include "RulesHelper.h"
#include "Trace.h"

namespace dw {
namespace {

using whitelist::kHeaderSize;
using whitelist::kRecordSize;

// Reads of 80 KiB: few system calls for a large list, little memory for a small one.
constexpr size_t kRecordsPerRead = 4096;

// Value of a hexadecimal digit in either case, or -1 for any other character. Stored digests are
// bytes, so accepting both cases here is what makes lookups ignore letter case.
int HexDigitValue(wchar_t c) {
  static constexpr auto kValues = [] {
    std::array<int8_t, 128> values{};
    values.fill(-1);
    for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) values['A' + i] = values['a' + i] = static_cast<int8_t>(10 + i);
    return values;
  }();
  return c < kValues.size() ? kValues[c] : -1;
}

// The bytes of a 40-digit text; false for any other text, which no stored digest can equal.
bool ParseDigestText(const std::wstring& text, Sha1Digest& digest) {
  if (text.size() != whitelist::kDigestTextLength) return false;
  for (size_t i = 0; i < kRecordSize; ++i) {
    const int high = HexDigitValue(text[2 * i]);
    const int low = HexDigitValue(text[2 * i + 1]);
    if ((high | low) < 0) return false;
    digest[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

Sha1Digest DecodeRecord(const uint8_t* record, uint8_t key) {
  Sha1Digest digest;
  for (size_t i = 0; i < kRecordSize; ++i) digest[i] = record[i] ^ key;
  return digest;
}

// The header bytes are added as unsigned values in a 32-bit sum, never in a byte.
bool HeaderValid(const uint8_t (&header)[kHeaderSize]) {
  uint32_t sum = 0;
  for (const uint8_t byte : header) sum += byte;
  return sum == whitelist::kHeaderSum;
}

}  // namespace

TWhiteList::TWhiteList(uint32_t recordKey) : FRecordKey(recordKey) {}

std::wstring TWhiteList::DefaultPath() {
  try {
    const std::wstring& program = OwnProgramPath();  // already upper-cased
    const size_t slash = program.find_last_of(L'\\');
    if (slash == std::wstring::npos) return {};
    return program.substr(0, slash + 1) + whitelist::kFileName;
  } catch (...) {
    return {};
  }
}

bool TWhiteList::Load(const std::wstring& path) {
  try {
    const std::wstring file = path.empty() ? DefaultPath() : path;
    if (file.empty()) return false;
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;

    // Sharing nothing, so that an update cannot rewrite the list while it is being read.
    ScopedFileHandle handle(CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    // Held by another program (typically an update replacing it): the file is present, which is
    // what the result reports, and the list stays as it was.
    if (!handle) return true;

    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle.Get(), &size) || size.QuadPart % kRecordSize != kHeaderSize) return false;
    uint8_t header[kHeaderSize] = {};
    DWORD got = 0;
    if (!ReadFile(handle.Get(), header, kHeaderSize, &got, nullptr) || got != kHeaderSize) return false;
    if (!HeaderValid(header)) return false;

    // Room for every record at once; a count this process cannot hold is left to fail below.
    const unsigned long long records = static_cast<unsigned long long>(size.QuadPart) / kRecordSize;
    if (records <= FDigests.max_size() - FDigests.size()) {
      FDigests.reserve(FDigests.size() + static_cast<size_t>(records));
      FIndex.Reserve(FIndex.Count() + static_cast<size_t>(records));
    }

    const uint8_t key = static_cast<uint8_t>(FRecordKey & 0xFF);
    std::vector<uint8_t> buffer(kRecordsPerRead * kRecordSize);
    size_t pending = 0;  // bytes of a record split across two reads
    for (;;) {
      const DWORD wanted = static_cast<DWORD>(buffer.size() - pending);
      if (!ReadFile(handle.Get(), buffer.data() + pending, wanted, &got, nullptr) || got == 0) break;
      const size_t available = pending + got;
      const size_t complete = available - available % kRecordSize;
      for (size_t offset = 0; offset < complete; offset += kRecordSize) Append(DecodeRecord(&buffer[offset], key));
      pending = available - complete;
      std::memmove(buffer.data(), buffer.data() + complete, pending);
      // A short read is the end of the file: nobody else can write it while we hold it.
      if (got < wanted) break;
    }
    // A trailing part shorter than a record is ignored (the size test above rules it out).
    return true;
  } catch (...) {
    // Out of memory: the list keeps what was loaded so far.
    return false;
  }
}

void TWhiteList::Append(const Sha1Digest& digest) {
  FDigests.push_back(DigestText(digest));
  try {
    FIndex.Insert(digest);
  } catch (...) {
    // The list and the index must agree, or a lookup would answer for a digest not listed.
    FDigests.pop_back();
    throw;
  }
}

bool TWhiteList::Contains(const std::wstring& digest) const noexcept {
  Sha1Digest bytes;
  return ParseDigestText(digest, bytes) && FIndex.Contains(bytes);
}

bool TWhiteList::Allowed(const std::wstring& digest) const {
  try {
    TraceScope scope(L"TWhiteList.Allowed");
    // These two lines carry three spaces, not the four of TraceValue and TraceResult: tools that
    // read this routine's output match them as they are.
    TraceLine(L"   Val: SHA1 = " + digest);
    const bool found = Contains(digest);
    TraceLine(found ? L"   Result = -1" : L"   Result = 0");
    return found;
  } catch (...) {
    return false;
  }
}

}  // namespace dw
