// Named events only the suite's own accounts may open; see PrivateEvent.h.
#include "PrivateEvent.h"

#include <string>

#include "ObjectOwner.h"
#include "TokenUser.h"
#include "mutex_global.h"

namespace dw {
namespace {

// The native query that tells a notification (manual-reset) event from a synchronisation one;
// every NT system has it in ntdll.
enum { kEventBasicInformation = 0 };
enum { kNotificationEvent = 0 };
struct EventBasicInformation {
  LONG EventType;
  LONG EventState;
};
using NtQueryEventFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

NtQueryEventFn QueryEventFunction() {
  static const NtQueryEventFn query = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<NtQueryEventFn>(
                       reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtQueryEvent")))
                 : nullptr;
  }();
  return query;
}

}  // namespace

bool IsManualResetEvent(HANDLE event) {
  const NtQueryEventFn query = QueryEventFunction();
  if (query == nullptr || event == nullptr) return false;
  EventBasicInformation information{};
  ULONG returned = 0;
  if (query(event, kEventBasicInformation, &information, sizeof(information), &returned) < 0) return false;
  return information.EventType == kNotificationEvent;
}

bool TrustExistingEvent(const std::wstring& ownerSid, const std::wstring& callerSid, bool manualReset) {
  return manualReset && IsTrustedOwner(ownerSid, callerSid);
}

PrivateEvent CreatePrivateEvent(const wchar_t* const* names, size_t count) try {
  PrivateEvent result;
  SecurityAttributes security;
  // Without its access list the event would get the default one, which may let others in.
  if (!OpenPrivateSecurityAttributes(security)) return result;
  for (size_t i = 0; i < count && !result.Handle; ++i) {
    result.Handle.Reset(CreateEventW(security.Attributes(), TRUE, FALSE, names[i]));
    result.Existed = result.Handle && GetLastError() == ERROR_ALREADY_EXISTS;
    // A name someone else holds with an access list that shuts this process out is not tried
    // under the next name: that one would not be the name the other side looks for.
    if (!result.Handle && GetLastError() == ERROR_ACCESS_DENIED) return result;
  }
  if (!result.Handle) return result;
  result.Trusted = !result.Existed || TrustExistingEvent(KernelObjectOwnerSid(result.Handle.Get()), OwnUserSidText(),
                                                         IsManualResetEvent(result.Handle.Get()));
  return result;
} catch (...) {
  return {};
}

}  // namespace dw
