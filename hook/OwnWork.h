// Telling the hook library's own calls from the program's: the library passes itself on to the
// children a program starts, and those calls (a remote thread, queued calls, handles given to the
// child) must not be refused as if the program made them.
//
// A call the library makes straight to a hooked function is known by its return address. A call it
// makes to a Win32 function that ends in a hooked native one is marked on its thread while it runs
// (OwnWorkScope in the Win32 function's detour), so that the native detour underneath knows it.
//
// Error contract: nothing throws; the caller's last error is kept. Win32 only.
#pragma once

#include <windows.h>

namespace dw::hook {

// Sets up the thread mark; false when the system has no slot for it. Call before the hooks that use it.
bool InitOwnWork() noexcept;

// Whether the call whose return address is `returnAddress` is the library's own work: made from the
// library's code, or inside a Win32 call the library made.
bool IsOwnWork(const void* returnAddress) noexcept;

// Marks the calling thread while it lives when `returnAddress` lies in the library's code.
class OwnWorkScope {
 public:
  explicit OwnWorkScope(const void* returnAddress) noexcept;
  ~OwnWorkScope();
  OwnWorkScope(const OwnWorkScope&) = delete;
  OwnWorkScope& operator=(const OwnWorkScope&) = delete;

 private:
  bool marked_ = false;
};

}  // namespace dw::hook
