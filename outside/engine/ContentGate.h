// How many files the engine holds in memory at once, across every scan of the process and every
// worker thread of a scan. A scan reads a file only while it holds a place; the others wait their
// turn, first come first served. There are two gates:
//   - large files (more than kSmallFileBytes, up to kMaxContentBytes read) and every archive that
//     is unpacked (its members up to the member size limit) take one of kFilesInMemory places;
//   - small files take one of kSmallFilesInMemory places, as many as a scan may have workers, so
//     that the workers of a scan over small files all read at once.
// The engine's peak therefore stays within kFilesInMemory large files (twice what one
// single-threaded scan needs) plus kSmallFilesInMemory × kSmallFileBytes (64 MB), however many
// callers and workers scan in parallel. A small archive takes its large place on top of the small
// one before it is unpacked; a large file never waits for a small place, so the two cannot wait on
// each other.
// Each place of a gate comes with the read buffer its file is read into. While a scan of many
// files runs (a Session), the buffers are kept between files, so that a file is read into memory
// that is already there rather than into a fresh block each time; once the last such scan ends
// they are given back. The bound above is therefore also all the engine holds for file content
// between files while it scans, however many scans and workers there are.
// A place is held for one file only and never while a caller's handler runs, so a long scan lets
// other scans' files in between its own and no caller can keep a place by not answering. A file
// whose reading stalls (a share that stops answering) could still hold a place, so no caller waits
// longer than kLongestWait for one: then it goes ahead in its turn all the same, and only such
// stalls can take the engine over its budget.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "FileContent.h"

namespace dw::engine {

// Large files in memory at once: a scan process's peak stays within twice what one scan needs,
// however many callers scan in parallel.
inline constexpr uint32_t kFilesInMemory = 2;
// Files up to this size are small.
inline constexpr uint64_t kSmallFileBytes = 1024 * 1024;
// Small files in memory at once: one for each worker a scan may have.
inline constexpr uint32_t kSmallFilesInMemory = 64;
// Far longer than reading and classifying one file takes.
inline constexpr uint32_t kLongestWaitSeconds = 30;

class ContentGate {
 public:
  explicit ContentGate(uint32_t places) : places_(places), buffers_(places), taken_(places, false) {}

  // The gate of large files and archives.
  static ContentGate& Instance();
  // The gate of small files.
  static ContentGate& SmallFiles();

  // Holds one place from construction to destruction; waits in turn for it.
  class Place {
   public:
    Place();  // a place of the large files' gate
    explicit Place(ContentGate& gate);
    ~Place();
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    // The place's read buffer, the file's only while the place is held.
    ContentBuffer& Buffer();

   private:
    ContentGate& gate_;
    size_t slot_;
    std::optional<ContentBuffer> own_;  // when the place was taken past its time, beyond the budget
  };

  // Keeps the places' buffers between files from construction to destruction, for every gate.
  class Session {
   public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
  };

 private:
  static constexpr size_t kNoSlot = static_cast<size_t>(-1);

  size_t Enter();
  void Leave(size_t slot);
  void KeepBuffers(bool keep);

  const uint32_t places_;
  std::vector<ContentBuffer> buffers_;  // one per place
  std::vector<bool> taken_;             // which buffers belong to a held place
  uint32_t sessions_ = 0;
  std::mutex lock_;
  std::condition_variable turn_;
  uint64_t nextTicket_ = 0;   // handed to the next caller
  uint64_t servedUpTo_ = 0;   // tickets below this have had their place
  uint32_t inside_ = 0;
};

}  // namespace dw::engine
