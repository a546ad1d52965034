// Named mutexes in the "Global\" namespace, shared by the suite's programs across sessions.
//
// Error contract: nothing throws; a mutex that cannot be made or found comes back as an empty
// ScopedHandle with the system's last error.
#pragma once

#include <windows.h>

#include <string>

#include "Handle.h"

namespace dw {

// Security attributes for the suite's global objects; they own their descriptor. Handles made
// with them are never inherited by child processes.
//
// SYSTEM, the Administrators and the user of the creating process get full access. Everyone else
// may open the object, wait on it, release it while owning it and read its security
// (SYNCHRONIZE | READ_CONTROL | MUTEX_MODIFY_STATE), which is all the other programs need; without
// WRITE_DAC or WRITE_OWNER nobody else can change who may use the object or take it over.
class SecurityAttributes {
 public:
  SecurityAttributes() = default;
  SecurityAttributes(SecurityAttributes&&) = default;
  SecurityAttributes& operator=(SecurityAttributes&&) = default;

  bool Valid() const { return descriptor_.Valid(); }
  // For the Create* calls; nullptr (the system's default security) when the descriptor is missing.
  SECURITY_ATTRIBUTES* Attributes();
  PSECURITY_DESCRIPTOR Descriptor() const { return descriptor_.Get(); }

 private:
  friend bool OpenSecurityAttributes(SecurityAttributes& security);
  friend bool OpenPrivateSecurityAttributes(SecurityAttributes& security);

  ScopedLocalMemory descriptor_;
  SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// Builds the descriptor described above into security; false when the system refuses, and
// security then stays without one.
bool OpenSecurityAttributes(SecurityAttributes& security);

// A descriptor for objects that only the suite's own processes use: SYSTEM, the Administrators
// and the user of the creating process get full access, nobody else any (protected, so nothing
// inherited widens it). False when the system refuses.
bool OpenPrivateSecurityAttributes(SecurityAttributes& security);

// A mutex, not owned by the caller, named "Global\" + name (or name alone where the system refuses
// the prefix) with the security above; on Windows 9x simply named name. When the mutex already
// existed the handle is to it and GetLastError() gives ERROR_ALREADY_EXISTS, as CreateMutexW does.
// An empty name, or one with a NUL inside, gives no handle (ERROR_INVALID_NAME).
ScopedHandle CreateGlobalMutex(const std::wstring& name);

// SYNCHRONIZE access to the mutex "Global\" + name, else name alone (on 9x: name); empty when
// neither exists or access is denied.
ScopedHandle OpenGlobalMutex(const std::wstring& name);

}  // namespace dw
