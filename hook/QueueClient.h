// The hook library's end of the event queue: sends one event record and waits for the answer.
//
// Win32 only (no C++ runtime threads, locks or exceptions): this code runs inside every process.
#pragma once

#include <windows.h>

#include "Handle.h"

namespace dw::hook {

enum class QueueStatus {
  Answered,     // the answer overwrote the record
  Unreachable,  // no queue, or the pipe failed again after one reconnection; the record is as sent
  OwnProcess,   // this process serves the queue itself and must not wait on its own handler
                // thread; nothing was sent and the record is as sent
  Unanswered,   // the question got through but its server went away before answering (its host
                // ended while a person was being asked); the record is as sent
};

// One kept connection per process, shared by its threads: one question at a time goes over it,
// which costs nothing since the core answers one question at a time for the whole machine.
class EventQueueClient {
 public:
  EventQueueClient() noexcept;
  ~EventQueueClient();
  EventQueueClient(const EventQueueClient&) = delete;
  EventQueueClient& operator=(const EventQueueClient&) = delete;

  // Sends `length` bytes (1 to 64) of `record` and waits, without limit, for the answer, which
  // replaces them. The record keeps what it held on any failure, so the answer byte preset before
  // sending is the answer then: a question that cannot be asked is allowed. A connection that
  // broke since the last question is made again once; one that breaks after the question got
  // through is not (the question is Unanswered). The thread's last error is left as it was.
  QueueStatus Send(void* record, DWORD length) noexcept;

 private:
  // Connects when there is no connection; false when the queue cannot be reached.
  bool Connect() noexcept;
  enum class Exchanged { Answered, NotDelivered, Unanswered };
  Exchanged Exchange(void* record, DWORD length) noexcept;

  CRITICAL_SECTION lock_;
  ScopedFileHandle pipe_;  // kept for the life of the process
  bool ownProcess_ = false;
};

}  // namespace dw::hook
