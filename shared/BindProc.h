// A library function looked up by name at run time, as a typed function pointer.
#pragma once

#include <windows.h>

namespace dw {

// The export, or nullptr when the module or the export is missing. GetProcAddress hands back a
// generic pointer; going through void(*)() keeps GCC's cast-function-type check quiet without
// hiding a real mismatch elsewhere.
template <typename Fn>
Fn BindProc(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace dw
