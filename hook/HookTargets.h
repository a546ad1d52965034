// Finding the functions to patch and installing the detours of every hooked subsystem together.
#pragma once

#include <windows.h>

#include <cstddef>

#include "InlineHook.h"

namespace dw::hook {

// The hooks of one process, collected from the subsystem files before anything is patched.
class HookPlan {
 public:
  // Adds a hook on export `name` of `module` (loaded when it is not yet). Forwarders that only jump
  // to another library's function are followed, so the patch lies where the work is done and a
  // call that bypasses the forwarder is caught too. Missing modules or exports are left out.
  void Add(const wchar_t* module, const char* name, void* detour, void** original) noexcept;

  // Installs every planned hook as one transaction; a hook the engine cannot place on the followed
  // target is tried on the export itself, then left out. Returns how many hooks are in place.
  size_t Install(HookSet& hooks) noexcept;

 private:
  struct Entry {
    void* exported;  // the export as the module names it
    HookRequest request;  // target: the followed address
  };
  Entry entries_[kMaxHooks] = {};
  size_t count_ = 0;
};

// Adds a hook whose detour has the very type of the saved original, so the two cannot disagree.
template <typename Function>
void AddHook(HookPlan& plan, const wchar_t* module, const char* name, Function detour, Function& original) noexcept {
  plan.Add(module, name, reinterpret_cast<void*>(detour), reinterpret_cast<void**>(&original));
}

// Whether this is the Windows 9x family (where the table of hooks differs).
bool IsWindows9x() noexcept;

// Each subsystem file adds its hooks for the running platform family.
void AddDialingHooks(HookPlan& plan, bool windows9x) noexcept;
void AddNetworkHooks(HookPlan& plan, bool windows9x) noexcept;
void AddProcessHooks(HookPlan& plan, bool windows9x) noexcept;
void AddInputHooks(HookPlan& plan, bool windows9x) noexcept;
void AddServiceHooks(HookPlan& plan, bool windows9x) noexcept;
void AddTrayHooks(HookPlan& plan, bool windows9x) noexcept;
void AddFileHooks(HookPlan& plan, bool windows9x) noexcept;
void AddRegistryHooks(HookPlan& plan, bool windows9x) noexcept;

// Whether `address` (a return address) lies in this library: calls the library makes itself.
bool IsInsideHookLibrary(const void* address) noexcept;

// Set by DllMain: this library's module.
void SetHookLibraryModule(HMODULE module) noexcept;

}  // namespace dw::hook
