// Hooks on dialing: RAS dial calls and ISDN CAPI messages ask for the dialer event.
#include <windows.h>

#include "Asking.h"
#include "HookTargets.h"
#include "UnloadAgent.h"

namespace dw::hook {
namespace {

// RAS error 635 ("unknown error"): what a denied dial returns.
constexpr DWORD kDialDenied = 635;
// CAPI_PUT_MESSAGE's result for a denied message.
constexpr DWORD kCapiDenied = 1;

using RasDialWFn = DWORD(WINAPI*)(void*, const wchar_t*, void*, DWORD, void*, void*);
using RasDialAFn = DWORD(WINAPI*)(void*, const char*, void*, DWORD, void*, void*);
using CapiPutMessageFn = DWORD(WINAPI*)(DWORD, void*);

RasDialWFn TrueRasDialW = nullptr;
RasDialAFn TrueRasDialA = nullptr;
CapiPutMessageFn TrueCapiPutMessage = nullptr;

// Each detour has a fast path for a dial this process was allowed already: the cache is looked at
// in the detour itself and the original is called last, as a tail call, so that the dial costs one
// byte load, no count in flight and nothing of this library stays on the stack while the real
// function runs (the library may then unload under it: the trampoline stays, see InlineHook.h).
// Otherwise the question is asked with the call counted in flight, and the original runs inside
// (kept out of line, so that the fast path saves no registers for it).
// The compiler turns the fast path's last call into a jump; the hook library's tests check that
// the real function returns straight to the caller.

__attribute__((noinline)) DWORD WINAPI AskThenRasDialW(void* extensions, const wchar_t* phonebook, void* parameters, DWORD notifierType,
                             void* notifier, void* connection) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (!AskEvent(ID_DIALER)) return kDialDenied;
  return TrueRasDialW(extensions, phonebook, parameters, notifierType, notifier, connection);
}

DWORD WINAPI DetourRasDialW(void* extensions, const wchar_t* phonebook, void* parameters, DWORD notifierType,
                            void* notifier, void* connection) {
  if (AllowedAlready(ID_DIALER)) return TrueRasDialW(extensions, phonebook, parameters, notifierType, notifier, connection);
  return AskThenRasDialW(extensions, phonebook, parameters, notifierType, notifier, connection);
}

__attribute__((noinline)) DWORD WINAPI AskThenRasDialA(void* extensions, const char* phonebook, void* parameters, DWORD notifierType,
                             void* notifier, void* connection) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (!AskEvent(ID_DIALER)) return kDialDenied;
  return TrueRasDialA(extensions, phonebook, parameters, notifierType, notifier, connection);
}

DWORD WINAPI DetourRasDialA(void* extensions, const char* phonebook, void* parameters, DWORD notifierType,
                            void* notifier, void* connection) {
  if (AllowedAlready(ID_DIALER)) return TrueRasDialA(extensions, phonebook, parameters, notifierType, notifier, connection);
  return AskThenRasDialA(extensions, phonebook, parameters, notifierType, notifier, connection);
}

__attribute__((noinline)) DWORD WINAPI AskThenCapiPutMessage(DWORD application, void* message) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (!AskEvent(ID_DIALER)) return kCapiDenied;
  return TrueCapiPutMessage(application, message);
}

DWORD WINAPI DetourCapiPutMessage(DWORD application, void* message) {
  if (AllowedAlready(ID_DIALER)) return TrueCapiPutMessage(application, message);
  return AskThenCapiPutMessage(application, message);
}

}  // namespace

void AddDialingHooks(HookPlan& plan, bool windows9x) noexcept {
  AddHook(plan, L"capi2032.dll", "CAPI_PUT_MESSAGE", &DetourCapiPutMessage, TrueCapiPutMessage);
  if (windows9x) {
    AddHook(plan, L"rasapi32.dll", "RasDialA", &DetourRasDialA, TrueRasDialA);
  } else {
    AddHook(plan, L"rasapi32.dll", "RasDialW", &DetourRasDialW, TrueRasDialW);
  }
}

}  // namespace dw::hook
