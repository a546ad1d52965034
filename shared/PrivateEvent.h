// A named manual-reset event that only SYSTEM, the Administrators and the creating process's
// account may open, for a signal between the suite's own processes that nobody else may consume,
// forge or reset.
//
// Error contract: nothing throws; failures give an invalid handle.
#pragma once

#include <windows.h>

#include <string>

#include "Handle.h"

namespace dw {

struct PrivateEvent {
  ScopedHandle Handle;
  // True when this call made the event, or when the object that was already there is a manual-reset
  // event owned by a trusted account (ObjectOwner.h), such as one the suite itself left.
  bool Trusted = false;
  bool Existed = false;
};

// Creates the event under the first of `names` that the system accepts (not signalled, protected
// access list: full access for SYSTEM, the Administrators and this process's user, nobody else).
// When the name was taken, the handle is to that object as far as its access list lets this
// process open it; the caller decides with Trusted whether to rely on it.
PrivateEvent CreatePrivateEvent(const wchar_t* const* names, size_t count);

// Whether a pre-existing event may carry the signal: a trusted owner, and manual reset (an
// auto-reset event is used up by whoever waits on it first).
bool TrustExistingEvent(const std::wstring& ownerSid, const std::wstring& callerSid, bool manualReset);

// Whether the event behind the handle is a manual-reset event (the handle needs
// EVENT_QUERY_STATE); false when the system cannot tell.
bool IsManualResetEvent(HANDLE event);

}  // namespace dw
