// The service's whitelist: SHA-1 digests of program files known to be harmless, read from "vtwl.dat".
//
// Error contract: nothing here throws. A file that is missing, wrongly sized or wrongly headed makes
// Load return false and leaves the list as it was; a lookup in an empty list answers false.
//
// Threads: Load runs before other threads start; afterwards the object is only read, and Allowed
// and Contains may be called from any number of threads at once without a lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DigestSet.h"
#include "WhiteListFormat.h"

namespace dw {

class TWhiteList {
 public:
  // Only the low byte of the key is used to decode records.
  explicit TWhiteList(uint32_t recordKey = whitelist::kRecordKey);

  // Appends the digests of the file at `path` (the list is not cleared first). An empty path means
  // "vtwl.dat" in the folder of the running program. True when the file exists and its size and
  // header are valid, even with no records; also true, with nothing added, when the file exists but
  // cannot be opened.
  bool Load(const std::wstring& path = {});

  // Whether the list holds the digest text, letter case ignored. Traces the question and answer.
  bool Allowed(const std::wstring& digest) const;

  // The same answer without trace lines.
  bool Contains(const std::wstring& digest) const noexcept;

  // Every digest loaded so far as 40 upper-case hexadecimal digits, in file order.
  const std::vector<std::wstring>& Digests() const { return FDigests; }

  // "vtwl.dat" beside the running program, the folder upper-cased; empty when the program's own path
  // is unknown.
  static std::wstring DefaultPath();

 private:
  // Adds one digest to the list and the index, or (out of memory) to neither.
  void Append(const Sha1Digest& digest);

  uint32_t FRecordKey;
  std::vector<std::wstring> FDigests;
  // The same digests as bytes, so that a lookup costs one hash rather than a walk through the list.
  TDigestSet FIndex;
};

}  // namespace dw
