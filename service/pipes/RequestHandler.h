// What a client's handler thread does with the messages on the control pipe; the command protocol
// plugs in here, so that the transport knows nothing of commands.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ClientConnection.h"

namespace dw::service {

class TRequestHandler {
 public:
  virtual ~TRequestHandler() = default;
  // The reply to one message, or none when the message gets no reply. An exception ends the
  // client's handler without a reply.
  virtual std::optional<std::wstring> Handle(const std::wstring& message) = 0;
  // Whether the handler ends once the last reply is written.
  virtual bool EndAfterReply() const { return false; }
  // Runs as the handler ends, before the connection leaves `ClientsList`.
  virtual void OnEnd() {}
};

using RequestHandlerFactory = std::function<std::unique_ptr<TRequestHandler>(const std::shared_ptr<TClientConnection>&)>;
// Runs under `ConnectionsLock` once a monitor's connection has left the list and no monitor is left.
using LastMonitorGone = std::function<void()>;

void SetRequestHandlerFactory(RequestHandlerFactory factory);
void SetLastMonitorGone(LastMonitorGone hook);

// Starts the handler thread of a complete connection; false when the thread cannot be made.
bool StartConnectionHandler(const std::shared_ptr<TClientConnection>& connection);

}  // namespace dw::service
