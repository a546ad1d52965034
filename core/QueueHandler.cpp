// Answering event records through the host's callbacks; see QueueHandler.h.
#include "QueueHandler.h"

#include <string>

#include "BehaviorEvents.h"
#include "Callbacks.h"
#include "EventRecord.h"
#include "OsUnit.h"

namespace dw::core {
namespace {

using namespace dw::events;

uint8_t LowByte(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }

void HandleBehavior(const QueueMessage& message, uint8_t* answer) {
  const uint32_t event = ReadField(message.data, kEventOffset);
  const uint32_t processId = ReadField(message.data, kProcessIdOffset);
  // A process could otherwise ask in another's name: have a program it wants gone answered 255
  // (which that program obeys by ending itself), or get a rule written for someone else.
  if (message.senderProcessId && *message.senderProcessId != processId) {
    answer[kAnswerOffset] = kAnswerDeny;
    return;
  }
  if (event == ID_NEWPROCESS) {
    if (const OnExecCallback onExec = GetOnExecCallback()) {
      const std::wstring path = GetProcessFilename(processId);
      if (onExec(path.c_str()) == 0) {
        answer[kAnswerOffset] = kAnswerTerminate;
        return;
      }
    }
  }
  if (const BehaviorCallback callback = GetBehaviorCallback()) {
    answer[kAnswerOffset] = LowByte(callback(static_cast<BYTE>(event & 0xFF), processId, 0, 0));
  }
}

void HandleOpenProcess(const QueueMessage& message, uint8_t* answer) {
  if (const BehaviorCallback callback = GetBehaviorCallback()) {
    const uint32_t target = ReadField(message.data, kTargetIdOffset);
    answer[kAnswerOffset] = LowByte(callback(ID_OPENPROCESS, target, 0, 0));
  }
}

}  // namespace

void HandleEventRecord(const QueueMessage& message, uint8_t* answer) noexcept try {
  if (message.length < kKindOffset + sizeof(uint32_t)) return;
  const uint32_t kind = ReadField(message.data, kKindOffset);
  if (kind == kKindBehavior && message.length == kBehaviorRecordLength) {
    HandleBehavior(message, answer);
  } else if (kind == kKindOpenProcess && message.length == kOpenProcessRecordLength) {
    HandleOpenProcess(message, answer);
  }
} catch (...) {
  // Only the path lookup allocates; without it nothing was asked and the answer is as it was.
}

}  // namespace dw::core
