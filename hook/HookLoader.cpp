// The hook on library loads: a library of the hook table that the process loads after start-up is
// patched as soon as its load returns, so start-up patches only what is loaded already.
//
// Hooked in ntdll because every way of loading a library ends there (LoadLibrary in its A, W and Ex
// forms, and programs that call the native function themselves). Libraries pulled in as imports of
// the loaded one never pass through the export, so each successful load looks at every library of
// the table that is still unpatched.
#include <windows.h>

#include "Asking.h"
#include "HookTargets.h"
#include "UnloadAgent.h"

namespace dw::hook {
namespace {

using LdrLoadDllFn = LONG(NTAPI*)(wchar_t*, ULONG*, void*, void**);

LdrLoadDllFn TrueLdrLoadDll = nullptr;
HookPlan* watchedPlan = nullptr;
HookSet* watchedHooks = nullptr;

LONG NTAPI DetourLdrLoadDll(wchar_t* searchPath, ULONG* flags, void* name, void** module) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  const LONG status = TrueLdrLoadDll(searchPath, flags, name, module);
  // Fast path: a failed load, or every library patched already. The install keeps the last error.
  if (status >= 0 && watchedPlan->Pending()) watchedPlan->InstallLoaded(*watchedHooks);
  return status;
}

}  // namespace

bool AddLoaderHook(HookPlan& plan, HookSet& hooks) noexcept {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "LdrLoadDll") == nullptr) return false;
  watchedPlan = &plan;
  watchedHooks = &hooks;
  AddHook(plan, L"ntdll.dll", "LdrLoadDll", &DetourLdrLoadDll, TrueLdrLoadDll);
  return true;
}

bool LoaderHookActive() noexcept { return TrueLdrLoadDll != nullptr; }

}  // namespace dw::hook
