// Finding the functions to patch and installing the detours of every hooked subsystem together.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "InlineHook.h"

namespace dw::hook {

// The hooks of one process, collected from the subsystem files before anything is patched, and
// grouped by library. A library is patched only once the process has loaded it: loading every
// library of the table into every process costs tens of milliseconds at each start (user32 alone
// about 30 ms under Wine), most of it for libraries that a console program never uses.
class HookPlan {
 public:
  static constexpr size_t kMaxModules = 16;

  // Call once before the first install (DllMain): sets up the lock of the installs.
  void Init() noexcept;

  // Adds a hook on export `name` of `module`. Nothing is looked up yet. Call before the first install.
  void Add(const wchar_t* module, const char* name, void* detour, void** original) noexcept;

  // Installs the hooks of every planned library that is loaded now and not patched yet, each such
  // library as one transaction. Exports are looked up then; forwarders that only jump to another
  // library's function are followed, so the patch lies where the work is done and a call that
  // bypasses the forwarder is caught too. A hook the engine cannot place on the followed target is
  // tried on the export itself, then left out; missing exports are left out. Any thread may call
  // this (the loader hook does after each load); a call from inside an install does nothing.
  // Returns how many hooks it placed.
  size_t InstallLoaded(HookSet& hooks) noexcept;

  // Whether some planned library is not patched yet: one lock-free load, for the loader hook's fast path.
  bool Pending() const noexcept { return pending_.load(std::memory_order_acquire) != 0; }

  // Loads every planned library now, for a process whose later loads cannot be watched.
  void LoadModules() noexcept;

  // Takes every hook out and ends the installs for good (interception stops or the library unloads).
  void Uninstall(HookSet& hooks) noexcept;

 private:
  struct Module {
    const wchar_t* name;
    std::atomic<uint8_t> installed;
  };
  struct Entry {
    size_t module;
    const char* name;
    void* detour;
    void** original;
  };
  // Placed with the lock held; the engine's patches are one transaction.
  size_t InstallRequests(HookSet& hooks, HookRequest* requests, void** exported, void** followed,
                         const char** functions, size_t count) noexcept;

  Module modules_[kMaxModules] = {};
  size_t moduleCount_ = 0;
  Entry entries_[kMaxHooks] = {};
  size_t count_ = 0;
  std::atomic<LONG> pending_{0};  // libraries whose hooks are not in place yet
  CRITICAL_SECTION lock_ = {};    // serialises installs and the removal; never held on a hook's fast path
  void* installedTargets_[kMaxHooks] = {};  // followed targets patched so far (under the lock)
  size_t installedCount_ = 0;
  bool stopped_ = false;  // under the lock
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
// The hooks that keep other programs' code out of the suite's programs (HookInjection.cpp); added
// by AddProcessHooks. None in a suite program's own process.
void AddInjectionHooks(HookPlan& plan, bool windows9x) noexcept;
// Whether a write into `process`, made by the call that returns to `returnAddress`, is refused
// because the process runs one of the suite's programs.
bool IntrusionRefused(HANDLE process, const void* returnAddress) noexcept;
// The loader hook that patches a planned library when the process loads it later. `hooks` receives
// those patches. Returns false when loads cannot be watched here (no LdrLoadDll on this system).
bool AddLoaderHook(HookPlan& plan, HookSet& hooks) noexcept;
// Whether the loader hook is in place (after the first install).
bool LoaderHookActive() noexcept;

// Whether `address` (a return address) lies in this library: calls the library makes itself. Two
// compares against the library's image, so that detours on busy functions can afford it, and no
// loader lock, which a hooked call may be made under.
bool IsInsideHookLibrary(const void* address) noexcept;

// Set by DllMain: this library's module.
void SetHookLibraryModule(HMODULE module) noexcept;

}  // namespace dw::hook
