// Calling a library export with machine-word arguments; see StdcallInvoke.h.
#include "StdcallInvoke.h"

#include <windows.h>

#include "Values.h"

namespace dw::service {
namespace {

// Calls an export through a pointer type chosen at run time from the number of words in the
// vector, since a C++ call expression has its parameter count fixed. InvokeStdcall asks for a
// machine word as the result.
template <typename Result>
Result Invoke(void* function, const std::vector<uintptr_t>& a) {
  using U = uintptr_t;
  // On 32-bit x86 a stdcall callee pops its own arguments, so the count must equal what the export
  // declares or the stack is left unbalanced.
  switch (a.size()) {
    case 0: return reinterpret_cast<Result(WINAPI*)()>(function)();
    case 1: return reinterpret_cast<Result(WINAPI*)(U)>(function)(a[0]);
    case 2: return reinterpret_cast<Result(WINAPI*)(U, U)>(function)(a[0], a[1]);
    case 3: return reinterpret_cast<Result(WINAPI*)(U, U, U)>(function)(a[0], a[1], a[2]);
    case 4: return reinterpret_cast<Result(WINAPI*)(U, U, U, U)>(function)(a[0], a[1], a[2], a[3]);
    case 5: return reinterpret_cast<Result(WINAPI*)(U, U, U, U, U)>(function)(a[0], a[1], a[2], a[3], a[4]);
    case 6: return reinterpret_cast<Result(WINAPI*)(U, U, U, U, U, U)>(function)(a[0], a[1], a[2], a[3], a[4], a[5]);
    case 7:
      return reinterpret_cast<Result(WINAPI*)(U, U, U, U, U, U, U)>(function)(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    case 8:
      return reinterpret_cast<Result(WINAPI*)(U, U, U, U, U, U, U, U)>(function)(a[0], a[1], a[2], a[3], a[4], a[5],
                                                                                a[6], a[7]);
    // Nine or more words throw before the export is entered; this limit and kMaxForwardedArguments
    // have to change together.
    default: throw CommandError("too many arguments");
  }
}

}  // namespace

uintptr_t InvokeStdcall(void* function, const std::vector<uintptr_t>& arguments) {
  return Invoke<uintptr_t>(function, arguments);
}

}  // namespace dw::service
