// The client at the other end of a pipe as the system knows it: its rights for work done on its
// behalf (the thread takes the client's identity), and whether it is an administrator.
#pragma once

#include <windows.h>

namespace dw::service {

// Acts as the pipe's client while it lives: what the thread opens meanwhile is opened with the
// client's rights, never the service's. False when the system refused.
class TClientIdentity {
 public:
  explicit TClientIdentity(HANDLE pipe);
  ~TClientIdentity();
  TClientIdentity(const TClientIdentity&) = delete;
  TClientIdentity& operator=(const TClientIdentity&) = delete;

  bool Acting() const { return acting_; }
  // Whether the client is an administrator (a member of the Administrators group whose membership
  // is enabled); false when not acting.
  bool IsAdministrator() const;

 private:
  bool acting_;
};

// Whether the impersonation token (null: the calling thread's) holds an enabled membership of the
// Administrators group.
bool IsAdministratorToken(HANDLE token);

}  // namespace dw::service
