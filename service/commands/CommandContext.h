// What a command sees of the client that sent it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pipes/ClientConnection.h"
#include "libraries/LibraryHub.h"

namespace dw::service {

struct TCommandContext {
  std::shared_ptr<TClientConnection> Connection;
  TClientLibraries Libraries;
  bool EndAfterReply = false;
};

using Arguments = std::vector<std::wstring>;

}  // namespace dw::service
