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

DWORD WINAPI DetourRasDialW(void* extensions, const wchar_t* phonebook, void* parameters, DWORD notifierType,
                            void* notifier, void* connection) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (!AskEvent(ID_DIALER)) return kDialDenied;
  return TrueRasDialW(extensions, phonebook, parameters, notifierType, notifier, connection);
}

DWORD WINAPI DetourRasDialA(void* extensions, const char* phonebook, void* parameters, DWORD notifierType,
                            void* notifier, void* connection) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (!AskEvent(ID_DIALER)) return kDialDenied;
  return TrueRasDialA(extensions, phonebook, parameters, notifierType, notifier, connection);
}

DWORD WINAPI DetourCapiPutMessage(DWORD application, void* message) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (!AskEvent(ID_DIALER)) return kCapiDenied;
  return TrueCapiPutMessage(application, message);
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
