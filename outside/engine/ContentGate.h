// How many files the engine holds in memory at once, across every scan of the process. A scan
// reads a file (an archive up to kMaxContentBytes, and its members unpacked up to the member size
// limit) only while it holds a place; the others wait their turn, first come first served. A place
// is held for one file only and never while a caller's handler runs, so a long scan lets other
// scans' files in between its own and no caller can keep a place by not answering. A file whose
// reading stalls (a share that stops answering) could still hold a place, so no caller waits
// longer than kLongestWait for one: then it goes ahead in its turn all the same, and only such
// stalls can take the engine over its budget.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace dw::engine {

// Files in memory at once: a scan process's peak stays within twice what one scan needs, however
// many callers scan in parallel.
inline constexpr uint32_t kFilesInMemory = 2;
// Far longer than reading and classifying one file takes.
inline constexpr uint32_t kLongestWaitSeconds = 30;

class ContentGate {
 public:
  static ContentGate& Instance();

  // Holds one place from construction to destruction; waits in turn for it.
  class Place {
   public:
    Place();
    ~Place();
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

   private:
    ContentGate& gate_;
  };

 private:
  void Enter();
  void Leave();

  std::mutex lock_;
  std::condition_variable turn_;
  uint64_t nextTicket_ = 0;   // handed to the next caller
  uint64_t servedUpTo_ = 0;   // tickets below this have had their place
  uint32_t inside_ = 0;
};

}  // namespace dw::engine
