// Calling a library export whose arguments are all 32-bit values (texts as pointers, integers,
// booleans widened), as the forwarded commands do, by the number of arguments.
#pragma once

#include <cstdint>
#include <vector>

namespace dw::service {

inline constexpr size_t kMaxForwardedArguments = 8;

// The export's 32-bit result (booleans in the lowest byte). At most kMaxForwardedArguments.
uint32_t InvokeStdcall(void* function, const std::vector<uint32_t>& arguments);
// The same for exports that return a signed 64-bit value.
int64_t InvokeStdcall64(void* function, const std::vector<uint32_t>& arguments);

}  // namespace dw::service
