// vtframe.dll: the callbacks this process registered, and the answer to a service message.
#pragma once

#include <string>

#include "FrameworkApi.h"
#include "ServiceConnection.h"
#include "ServiceMessage.h"

namespace dw::framework {

// One pointer each; a replacement takes effect for the next message.
void SetMessageHandlerSlot(MessageHandler handler);
void SetInfectionHandlerSlot(InfectionHandler handler);
void SetUpdateHandlerSlot(UpdateHandler handler);
void SetBehaviorSlot(BehaviorCallback callback);
void SetOnExecSlot(OnExecCallback callback);
void SetFilesMonitorSlot(FilesMonitorCallback callback);

// Answers for messages whose callback is not registered (or that cannot be read): the engine and
// the update job go on, program starts and behaviours are allowed as the core library allows them
// without a host callback, and a files-monitor event is let through. An interception question the
// library cannot read is denied: answering it "allow" would let through what nobody looked at.
inline constexpr int32_t kNoEngineHandlerAnswer = 0;
inline constexpr int32_t kNoUpdateHandlerAnswer = 0;
inline constexpr int32_t kNoInterceptionCallbackAnswer = 1;
inline constexpr int32_t kNoFilesMonitorCallbackAnswer = 1;
inline constexpr int32_t kUnreadableQuestionAnswer = 0;

// Calls the registered callback for a parsed message and returns its result.
int32_t DispatchServiceMessage(const ServiceMessage& message);

// The full answer to one raw message from the service, as the message thread sends it back.
ServiceAnswer AnswerServiceMessage(const std::wstring& units);

}  // namespace dw::framework
