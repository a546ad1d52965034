// The hook library's end of the event queue: sends one event record and waits for the answer.
//
// Win32 only (no C++ runtime threads, locks or exceptions): this code runs inside every process.
#pragma once

#include <windows.h>

#include "Handle.h"

namespace dw::hook {

// How long a question may wait. Connecting covers the moments in which every instance of the pipe
// is busy (the core is between two processes); answering covers a person deciding in an alert: the
// service waits up to 60 s for a guard to answer one (kMonitorAnswerWaitMs), and looks up rules
// before and after, so the bound leaves half a minute more. A test build of the client may set
// shorter bounds; the library never takes them from anything a process can change.
#ifndef DW_QUEUE_CONNECT_WAIT_MS
#define DW_QUEUE_CONNECT_WAIT_MS 5000
#endif
#ifndef DW_QUEUE_ANSWER_WAIT_MS
#define DW_QUEUE_ANSWER_WAIT_MS 90000
#endif
inline constexpr DWORD kQueueConnectWaitMs = DW_QUEUE_CONNECT_WAIT_MS;
inline constexpr DWORD kQueueAnswerWaitMs = DW_QUEUE_ANSWER_WAIT_MS;

// The longest queue name the client takes ("vt_" + 8 + "_" + 16 digits today).
inline constexpr size_t kMaxQueueNameLength = 40;

enum class QueueStatus {
  Answered,     // the answer overwrote the record
  Unreachable,  // no queue named, no queue, a server that is not the expected host, every
                // instance busy for kQueueConnectWaitMs, or the pipe failed again after one
                // reconnection; the record is as sent
  OwnProcess,   // this process serves the queue itself and must not wait on its own handler
                // thread; nothing was sent and the record is as sent
  Unanswered,   // the question got through but its server went away before answering (its host
                // ended while a person was being asked); the record is as sent
  TimedOut,     // the question got through but no answer came within kQueueAnswerWaitMs; the
                // connection is dropped and the record is as sent
};

// One kept connection per process, shared by its threads: one question at a time goes over it,
// which costs nothing since the core answers one question at a time for the whole machine.
class EventQueueClient {
 public:
  EventQueueClient() noexcept;
  ~EventQueueClient();
  EventQueueClient(const EventQueueClient&) = delete;
  EventQueueClient& operator=(const EventQueueClient&) = delete;

  // The queue to ask and the process that must serve it (0: any server of that name; also where
  // the system cannot name a pipe's server, before Vista). Both come from whoever loaded the library
  // (the injector's data), never from a name every process can compute. A name that is empty or too
  // long leaves the client without a queue. Call before the first Send.
  void Configure(const wchar_t* queueName, DWORD serverProcessId) noexcept;

  // Sends `length` bytes (1 to 64) of `record` and waits, up to kQueueAnswerWaitMs, for the answer,
  // which replaces them. The record keeps what it held on any failure: the caller decides what a
  // question that was not answered means. A connection that broke since the last question is made
  // again once; one that breaks after the question got through is not (the question is
  // Unanswered). The thread's last error is left as it was.
  QueueStatus Send(void* record, DWORD length) noexcept;

 private:
  // Connects when there is no connection; false when the queue cannot be reached.
  bool Connect() noexcept;
  enum class Exchanged { Answered, NotDelivered, Unanswered, TimedOut };
  Exchanged Exchange(void* record, DWORD length) noexcept;
  // One overlapped read or write on the pipe, waited for up to `timeoutMs`.
  bool Transfer(bool write, void* buffer, DWORD length, DWORD& done, DWORD timeoutMs, bool& timedOut) noexcept;

  CRITICAL_SECTION lock_;
  ScopedFileHandle pipe_;  // kept for the life of the process
  ScopedHandle done_;      // the overlapped operations' event
  wchar_t path_[64] = {};  // "\\.\pipe\" and the queue name; empty: no queue
  DWORD serverProcessId_ = 0;
  bool ownProcess_ = false;
};

}  // namespace dw::hook
