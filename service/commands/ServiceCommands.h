// The commands the service carries out itself (the main table), apart from the registry
// commands and the forwarded library calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CommandContext.h"

namespace dw::service {

std::optional<std::wstring> RunServiceCommand(uint8_t code, TCommandContext& context, const Arguments& arguments);

// Codes that reply empty without doing anything.
bool IsReservedCode(uint8_t code);

}  // namespace dw::service
