// The service's one dispatch table: every request code of the protocol mapped to the handler group
// that answers it. Adding a code to the protocol without a row here fails the build.
//
// Error contract: a reserved or unknown code replies with the empty text without reaching a
// handler; a handler that refuses replies as its row's reply form refuses ("0" for a boolean, the
// empty text otherwise).
#pragma once

#include <cstdint>
#include <string>

#include "CommandContext.h"

namespace dw::service {

// The reply to request `code` with its `arguments`; empty for reserved and unknown codes.
std::wstring RunCommand(uint8_t code, TCommandContext& context, const Arguments& arguments);

}  // namespace dw::service
