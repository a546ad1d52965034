// Event records: the questions the hook library sends to the core and the answers it gets back.
//
// A record travels as it is laid out here, little-endian, and comes back with only its first byte
// changed to the answer code. The hook presets that byte to 1 (allow): a record that nobody answers
// within the hook's bounds allows the operation, except a dial, which is then denied.
//
// Whom the hook library and the core trust. Any program running as any local user, the dialer
// itself included, can make or take any name the suite uses, open any pipe, and start, write into
// or inject into its own processes. It must not be able to keep the hook library out of a process
// or make it end one, to answer a question in the host's place, or to starve other processes'
// questions. So the library learns its queue (a name the core draws at random at every start) and
// its unhook signal (an unnamed event) only from its injector, checks where it can that the queue's
// server is its host, bounds its waits, and refuses code injection into the suite's own programs;
// the core takes a bounded number of connections from each process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dw::events {

enum RecordKind : uint32_t {
  kKindBehavior = 2,    // a behaviour event raised by a hooked process about itself
  kKindOpenProcess = 3,  // a hooked process wants to terminate or write into another process
};

// Kind 2: 16 bytes.
struct BehaviorRecord {
  uint8_t answer;      // 1 when sent; the answer code when returned
  uint8_t padding[3];  // any value
  uint32_t kind;       // kKindBehavior
  uint32_t event;      // behaviour event number; the core reads only its low byte
  uint32_t processId;  // the process that raises the event
};

// Kind 3: 12 bytes.
struct OpenProcessRecord {
  uint8_t answer;
  uint8_t padding[3];
  uint32_t kind;             // kKindOpenProcess
  uint32_t targetProcessId;  // the process being opened, not the sender
};

inline constexpr size_t kBehaviorRecordLength = 16;
inline constexpr size_t kOpenProcessRecordLength = 12;
inline constexpr size_t kMaxRecordLength = kBehaviorRecordLength;

// Byte offsets, for reading records that arrive as plain bytes.
inline constexpr size_t kAnswerOffset = 0;
inline constexpr size_t kKindOffset = 4;
inline constexpr size_t kEventOffset = 8;        // kind 2
inline constexpr size_t kProcessIdOffset = 12;   // kind 2
inline constexpr size_t kTargetIdOffset = 8;     // kind 3

static_assert(sizeof(BehaviorRecord) == kBehaviorRecordLength);
static_assert(offsetof(BehaviorRecord, answer) == kAnswerOffset);
static_assert(offsetof(BehaviorRecord, kind) == kKindOffset);
static_assert(offsetof(BehaviorRecord, event) == kEventOffset);
static_assert(offsetof(BehaviorRecord, processId) == kProcessIdOffset);
static_assert(sizeof(OpenProcessRecord) == kOpenProcessRecordLength);
static_assert(offsetof(OpenProcessRecord, kind) == kKindOffset);
static_assert(offsetof(OpenProcessRecord, targetProcessId) == kTargetIdOffset);

// The value the hook presets in the answer byte.
inline constexpr uint8_t kAnswerAsSent = 1;

// A 32-bit field of a received record; the caller has checked that offset + 4 <= length.
inline uint32_t ReadField(const uint8_t* record, size_t offset) {
  uint32_t value;
  std::memcpy(&value, record + offset, sizeof(value));
  return value;
}

inline BehaviorRecord MakeBehaviorRecord(uint32_t event, uint32_t processId) {
  return BehaviorRecord{kAnswerAsSent, {0, 0, 0}, kKindBehavior, event, processId};
}

inline OpenProcessRecord MakeOpenProcessRecord(uint32_t targetProcessId) {
  return OpenProcessRecord{kAnswerAsSent, {0, 0, 0}, kKindOpenProcess, targetProcessId};
}

}  // namespace dw::events
