// Turns event records from the queue into calls of the host's callbacks and back into answers.
#pragma once

#include <cstdint>

#include "EventQueue.h"

namespace dw::core {

// The queue's handler. `answer` starts as a copy of the record; only its first byte changes.
//
// - Kind 2 (16 bytes): a record whose process id is not the sender's is answered 0 at once, as
//   a process may only raise events about itself. Event 252 goes to the on-execute callback with
//   the program's path first; a refusal answers 255 and nothing else is asked. Otherwise the
//   behaviour callback's low byte is the answer.
// - Kind 3 (12 bytes): the behaviour callback is asked with event 253 and the target's id (the
//   sender is not checked: the record names the target, not the sender).
// - No callback registered: the answer stays as sent (1, allow).
// - Any other kind, or a length that does not fit the kind: no callback; the answer goes back as
//   it arrived.
void HandleEventRecord(const QueueMessage& message, uint8_t* answer) noexcept;

}  // namespace dw::core
