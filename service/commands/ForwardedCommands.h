// Commands that call one export of a loaded library: the table from command code to export,
// how each argument is converted and how the result becomes the reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dw::service {

// The reply of a forwarded command; none when the code is not a forwarded one. A command whose
// export no client has loaded replies empty.
std::optional<std::wstring> RunForwardedCommand(uint8_t code, const std::vector<std::wstring>& arguments);

}  // namespace dw::service
