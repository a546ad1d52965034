// The client of a pipe as the system knows it; see ClientIdentity.h.
#include "ClientIdentity.h"

namespace dw::service {

TClientIdentity::TClientIdentity(HANDLE pipe) : acting_(pipe != nullptr && ImpersonateNamedPipeClient(pipe)) {}

TClientIdentity::~TClientIdentity() {
  if (acting_) RevertToSelf();
}

bool TClientIdentity::IsAdministrator() const { return acting_ && IsAdministratorToken(nullptr); }

bool IsAdministratorToken(HANDLE token) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(sid);
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size)) return false;
  BOOL member = FALSE;
  return CheckTokenMembership(token, sid, &member) && member;
}

}  // namespace dw::service
