// Who made a named kernel object: the suite only trusts an object that SYSTEM, the Administrators
// or its own account made, because whoever made a named object decides who else may use it.
#pragma once

#include <windows.h>

#include <string>

namespace dw {

// The decision itself: true when ownerSid ("S-1-5-...") is SYSTEM, the Administrators group, or
// callerSid (the account of the process that asks; ignored when empty). An empty owner is never
// trusted.
bool IsTrustedOwner(const std::wstring& ownerSid, const std::wstring& callerSid);

// The owner of the object behind `object` as SID text; empty when it cannot be read (the handle
// needs READ_CONTROL).
std::wstring KernelObjectOwnerSid(HANDLE object);

// IsTrustedOwner for the object's owner and the running process's user.
bool OwnedByTrustedAccount(HANDLE object);

}  // namespace dw
