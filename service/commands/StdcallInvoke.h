// Calling a library export whose arguments are all machine words (texts as pointers, integers and
// booleans widened), as the forwarded commands do, by the number of arguments. On 32-bit x86 the
// exports are stdcall; on x86-64 there is one calling convention, and a 32-bit parameter reads the
// low half of its word.
#pragma once

#include <cstdint>
#include <vector>

namespace dw::service {

inline constexpr size_t kMaxForwardedArguments = 8;

// The export's result as a whole machine word: a pointer for text results; the caller takes the
// low 32 bits (or the lowest byte for a boolean) of other results. At most kMaxForwardedArguments.
uintptr_t InvokeStdcall(void* function, const std::vector<uintptr_t>& arguments);

}  // namespace dw::service
