// A set of SHA-1 digests in one flat table, so that a lookup in a large set touches one place in memory.
//
// Open addressing with linear probing, kept at most half full. Real digests are evenly spread, but
// the set is filled from a file, so the hash still mixes all twenty bytes: digests that differ in a
// few bytes only must not pile up in one run of slots. Lookups only read, so any number of threads
// may call Contains at once while nobody inserts.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "Hash.h"

namespace dw {

class TDigestSet {
 public:
  // Makes room for `count` digests in all, so that inserting them does not grow the table again.
  // Out of memory throws and leaves the set unchanged.
  void Reserve(size_t count) {
    if (count > FSlots.size() / 2) Rehash(SlotsFor(count));
  }

  // Adds the digest unless it is present. Out of memory throws and leaves the set unchanged.
  void Insert(const Sha1Digest& digest) {
    Reserve(FCount + 1);
    const size_t slot = Find(digest);
    if (FUsed[slot]) return;
    FSlots[slot] = digest;
    FUsed[slot] = 1;
    ++FCount;
  }

  bool Contains(const Sha1Digest& digest) const noexcept { return FCount != 0 && FUsed[Find(digest)] != 0; }

  size_t Count() const noexcept { return FCount; }

 private:
  // The slot that holds the digest, or else the free slot where it belongs.
  size_t Find(const Sha1Digest& digest) const noexcept {
    const size_t mask = FSlots.size() - 1;
    size_t slot = Hash(digest) & mask;
    while (FUsed[slot] && FSlots[slot] != digest) slot = (slot + 1) & mask;
    return slot;
  }

  static uint32_t Hash(const Sha1Digest& digest) noexcept {
    uint32_t hash = 0;
    for (size_t i = 0; i < digest.size(); i += 4) {
      uint32_t word;
      std::memcpy(&word, &digest[i], sizeof(word));
      hash = (hash ^ word) * 0x9E3779B1u;
    }
    // The table size is a power of two, so the low bits must depend on every input bit.
    hash ^= hash >> 16;
    hash *= 0x85EBCA6Bu;
    hash ^= hash >> 13;
    return hash;
  }

  // A power of two at least twice the count; a count too large for memory gives a size that will
  // fail to allocate rather than wrap around.
  static size_t SlotsFor(size_t count) {
    size_t slots = 16;
    while (slots / 2 < count && slots <= SIZE_MAX / 2) slots *= 2;
    return slots / 2 < count ? SIZE_MAX : slots;
  }

  void Rehash(size_t slots) {
    TDigestSet bigger;
    bigger.FSlots.resize(slots);
    bigger.FUsed.resize(slots, 0);
    for (size_t i = 0; i < FSlots.size(); ++i) {
      if (!FUsed[i]) continue;
      const size_t slot = bigger.Find(FSlots[i]);
      bigger.FSlots[slot] = FSlots[i];
      bigger.FUsed[slot] = 1;
    }
    bigger.FCount = FCount;
    *this = std::move(bigger);
  }

  std::vector<Sha1Digest> FSlots;
  std::vector<uint8_t> FUsed;  // apart from the digests: the all-zero digest is a valid entry
  size_t FCount = 0;
};

}  // namespace dw
