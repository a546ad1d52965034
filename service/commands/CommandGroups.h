// The groups of the main command table; each answers the codes it knows and none for the rest.
//
// Error contract: a group refuses a request it cannot carry out by its reply ("0" for a boolean,
// the empty text otherwise), never by an exception; a malformed argument throws CommandError
// (Values.h), which ends the client's handler without a reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CommandContext.h"
#include "Protocol.h"

namespace dw::service {

std::optional<std::wstring> RunLibraryCommand(uint8_t code, TCommandContext& context, const Arguments& arguments);
std::optional<std::wstring> RunClientCommand(uint8_t code, TCommandContext& context, const Arguments& arguments);
std::optional<std::wstring> RunUpdateJobCommand(uint8_t code, TCommandContext& context, const Arguments& arguments);
std::optional<std::wstring> RunFileCommand(uint8_t code, TCommandContext& context, const Arguments& arguments);
std::optional<std::wstring> RunIdsLogCommand(uint8_t code, TCommandContext& context, const Arguments& arguments);

// The core's StopIDS when a client loaded the core; true when there is nothing to stop.
bool StopInterceptionWithCore();
// The client lets go of the start it holds: interception stops once no monitor holds one. A client
// that holds none changes nothing. True when its start was released.
bool ReleaseInterception(TClientConnection& connection);
// Ends the running update job when the handler of this thread started it.
void ReleaseUpdateJob(DWORD handlerThread);

}  // namespace dw::service
