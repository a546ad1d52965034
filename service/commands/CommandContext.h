// What a command sees of the client that sent it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipes/ClientConnection.h"
#include "libraries/LibraryHub.h"

namespace dw::service {

// A number no other client of this service run has, never 0 (the engine's process-wide settings).
uint32_t NewSettingsProfile();

struct TCommandContext {
  std::shared_ptr<TClientConnection> Connection;
  // The engine settings this client's calls read and change, its own and no other client's.
  uint32_t SettingsProfile = NewSettingsProfile();
  TClientLibraries Libraries;
  bool EndAfterReply = false;
};

using Arguments = std::vector<std::wstring>;

}  // namespace dw::service
