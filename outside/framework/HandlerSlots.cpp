// vtframe.dll: callback slots and message answers; see HandlerSlots.h.
#include "HandlerSlots.h"

#include <atomic>

#include "WireValues.h"

namespace dw::framework {
namespace {

// Holds one process-wide pointer for each kind of callback and turns raw service messages into
// answers. AnswerServiceMessage parses the units, settles unreadable and Close messages itself and
// passes the rest to DispatchServiceMessage, which picks the slot by message code. Registration
// and dispatch can run on different threads, so the slots are atomics.
std::atomic<MessageHandler> gMessage{nullptr};
std::atomic<InfectionHandler> gInfection{nullptr};
std::atomic<UpdateHandler> gUpdate{nullptr};
std::atomic<BehaviorCallback> gBehavior{nullptr};
std::atomic<OnExecCallback> gOnExec{nullptr};
std::atomic<FilesMonitorCallback> gFilesMonitor{nullptr};

}  // namespace

void SetMessageHandlerSlot(MessageHandler handler) { gMessage.store(handler); }
void SetInfectionHandlerSlot(InfectionHandler handler) { gInfection.store(handler); }
void SetUpdateHandlerSlot(UpdateHandler handler) { gUpdate.store(handler); }
void SetBehaviorSlot(BehaviorCallback callback) { gBehavior.store(callback); }
void SetOnExecSlot(OnExecCallback callback) { gOnExec.store(callback); }
void SetFilesMonitorSlot(FilesMonitorCallback callback) { gFilesMonitor.store(callback); }

int32_t DispatchServiceMessage(const ServiceMessage& message) {
  switch (message.code) {
    case ServiceMessageCode::EngineMessage: {
      // Loaded once into a local, so the null check and the call use the same pointer even when
      // another thread replaces or empties the slot in between. A callback fetched here can
      // therefore still run just after its slot was changed.
      const auto handler = gMessage.load();
      return handler ? handler(message.type, message.text.c_str()) : kNoEngineHandlerAnswer;
    }
    case ServiceMessageCode::EngineInfection: {
      const auto handler = gInfection.load();
      return handler ? handler(message.type, message.text.c_str(), message.name.c_str(), message.kind)
                     : kNoEngineHandlerAnswer;
    }
    case ServiceMessageCode::Update: {
      const auto handler = gUpdate.load();
      return handler ? handler(message.type, message.text.c_str()) : kNoUpdateHandlerAnswer;
    }
    case ServiceMessageCode::ProgramStart: {
      const auto callback = gOnExec.load();
      return callback ? callback(message.text.c_str()) : kNoInterceptionCallbackAnswer;
    }
    case ServiceMessageCode::Behavior: {
      const auto callback = gBehavior.load();
      return callback ? callback(message.type, message.processId, 0, 0) : kNoInterceptionCallbackAnswer;
    }
    case ServiceMessageCode::FilesMonitor: {
      const auto callback = gFilesMonitor.load();
      return callback ? callback(message.type, message.text.c_str()) : kNoFilesMonitorCallbackAnswer;
    }
    case ServiceMessageCode::Close:
      return 0;
  }
  // Reached only by a code that has no case above.
  return 0;
}

ServiceAnswer AnswerServiceMessage(const std::wstring& units) {
  const auto message = ParseServiceMessage(units);
  if (!message) {
    // Parsing failed, but the first unit may still tell which kind of message it was. The empty
    // check must come first, because front() needs at least one unit.
    const bool question = !units.empty() && (ByteFromUnit(units.front()) == static_cast<uint8_t>(ServiceMessageCode::ProgramStart) ||
                                             ByteFromUnit(units.front()) == static_cast<uint8_t>(ServiceMessageCode::Behavior));
    return {DecimalText(question ? kUnreadableQuestionAnswer : 0), false};
  }
  // The service asks this client to go: it waits for the connection to end, not for an answer
  // that means anything.
  if (message->code == ServiceMessageCode::Close) return {DecimalText(0), true};
  // The callback runs inside this call, so the answer exists only once the callback has returned.
  return {DecimalText(DispatchServiceMessage(*message)), false};
}

}  // namespace dw::framework
