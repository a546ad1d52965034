// The core's end of the event queue: a local message pipe whose one handler thread answers every
// connected process, one message at a time.
//
// Each hooked process keeps one connection and sends one message at a time, waiting for its
// answer. Messages from all connections are handled strictly one after another on the queue's own
// thread, so a handler that waits (for a person answering an alert) holds up every other sender;
// that is intended. At most kMaxConnections connections are open at once, and at most
// kMaxConnectionsPerProcess of one process, so that one process cannot take the instances every
// other process needs; a process beyond the total waits to connect.
//
// Error contract: nothing here throws. Create returns false and leaves the queue stopped when the
// pipe cannot be made (also when another process already owns the name). A connection that
// misbehaves (a message longer than kMaxMessageLength, a broken pipe) is closed; the others go on.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace dw {

// One message as it arrived, with the process that sent it.
struct QueueMessage {
  const uint8_t* data = nullptr;
  size_t length = 0;  // 0 to EventQueue::kMaxMessageLength
  // The process at the other end of the pipe, as the system tells it. Empty on systems that
  // cannot tell (before Vista); 0 when the system could not answer for this connection.
  std::optional<DWORD> senderProcessId;
};

// Called on the queue's thread for each message. `answer` holds message.length bytes, preset to a
// copy of the message; whatever it holds when the handler returns goes back to the sender, so a
// handler that leaves it alone answers with the message unchanged. Must not throw (anything
// thrown is caught and the preset answer goes back).
using QueueHandler = std::function<void(const QueueMessage& message, uint8_t* answer)>;

class EventQueue {
 public:
  static constexpr size_t kMaxMessageLength = 64;
  static constexpr size_t kMaxConnections = 4096;
  // Connections one process may hold at once, where the system names the sender (Vista and
  // later). A hooked process keeps one connection for all its threads, and makes a second when the
  // first broke (the old one may not be closed on this side yet); a few more leave room for a
  // process that carries the library of both bitnesses or a queue client of its own. Beyond this a
  // connection is closed as soon as it is made.
  static constexpr size_t kMaxConnectionsPerProcess = 4;

  EventQueue() noexcept;
  ~EventQueue();  // Destroy()
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Creates the pipe "\\.\pipe\<name>" and starts the handler thread. Fails when the queue is
  // already running or when the name is taken (the first instance is created exclusively, so a
  // process that made the pipe before us cannot listen in on our senders).
  bool Create(std::wstring_view name, QueueHandler handler) noexcept;

  // Stops the thread after the message being handled (if any) is answered and closes every
  // connection: a sender waiting for an answer gets it or a broken pipe, never waits on. Returns
  // when the thread has ended, except when called from the handler itself, where the thread ends
  // on its own once the handler returns.
  void Destroy() noexcept;

  bool Running() const noexcept { return server_ != nullptr; }

  // Work the handler thread does besides the messages: `tick` runs on that thread every
  // `intervalMs` or so, the first time `intervalMs` after it is set, always between two messages
  // (never while a handler runs, so not while a handler waits for a person); a later call replaces
  // it. False when the queue does not run. A tick must never wait for a hooked process: that
  // process may be waiting for this very thread.
  bool SetTick(std::function<void()> tick, DWORD intervalMs) noexcept;
  // Removes the tick, after one under way has finished. Not from the tick itself.
  void ClearTick() noexcept;

  class Server;  // the handler thread's state; private to EventQueue.cpp

 private:
  Server* server_ = nullptr;
};

}  // namespace dw
