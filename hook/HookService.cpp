// Hooks on service creation: installing a service asks for the service event.
#include <windows.h>

#include "Asking.h"
#include "HookTargets.h"
#include "UnloadAgent.h"

namespace dw::hook {
namespace {

using CreateServiceWFn = SC_HANDLE(WINAPI*)(SC_HANDLE, const wchar_t*, const wchar_t*, DWORD, DWORD, DWORD, DWORD,
                                            const wchar_t*, const wchar_t*, DWORD*, const wchar_t*, const wchar_t*,
                                            const wchar_t*);
using CreateServiceAFn = SC_HANDLE(WINAPI*)(SC_HANDLE, const char*, const char*, DWORD, DWORD, DWORD, DWORD, const char*,
                                            const char*, DWORD*, const char*, const char*, const char*);

// AddHook hands the plan the address of this pointer, and the detour reaches the real function
// through it. It is null until an install has placed the hook.
CreateServiceWFn TrueCreateServiceW = nullptr;
CreateServiceAFn TrueCreateServiceA = nullptr;

// Asks before the real call, so a refusal means the service manager is never contacted. On consent
// the arguments go through unchanged.
SC_HANDLE WINAPI DetourCreateServiceW(SC_HANDLE manager, const wchar_t* name, const wchar_t* displayName,
                                      DWORD access, DWORD type, DWORD start, DWORD errorControl,
                                      const wchar_t* binary, const wchar_t* group, DWORD* tag,
                                      const wchar_t* dependencies, const wchar_t* account, const wchar_t* password) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (!AskEvent(ID_SERVICE)) {
    // A null handle is how CreateService reports failure, with the reason in the last error. It is
    // set after the question, so nothing done while asking can overwrite it.
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return TrueCreateServiceW(manager, name, displayName, access, type, start, errorControl, binary, group, tag,
                            dependencies, account, password);
}

// The narrow form has its own detour and saved pointer, so its strings are passed on as they came,
// without conversion.
SC_HANDLE WINAPI DetourCreateServiceA(SC_HANDLE manager, const char* name, const char* displayName, DWORD access,
                                      DWORD type, DWORD start, DWORD errorControl, const char* binary,
                                      const char* group, DWORD* tag, const char* dependencies, const char* account,
                                      const char* password) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (!AskEvent(ID_SERVICE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return TrueCreateServiceA(manager, name, displayName, access, type, start, errorControl, binary, group, tag,
                            dependencies, account, password);
}

}  // namespace

// Only records the hooks; the patching waits until InstallLoaded finds advapi32.dll in the
// process. It must therefore run before the first install.
void AddServiceHooks(HookPlan& plan, bool windows9x) noexcept {
  if (windows9x) return;  // no services on the 9x family
  // The W form goes first. Should both exports lead to one function, InstallLoaded keeps the
  // earlier entry, and the A detour and its saved pointer stay unused.
  AddHook(plan, L"advapi32.dll", "CreateServiceW", &DetourCreateServiceW, TrueCreateServiceW);
  AddHook(plan, L"advapi32.dll", "CreateServiceA", &DetourCreateServiceA, TrueCreateServiceA);
}

}  // namespace dw::hook
