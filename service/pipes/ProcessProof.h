// Proving which process a pipe client runs in where the system cannot name it (Windows 2000 and
// XP have no GetNamedPipeClientProcessId). The service opens the process the client claims to be,
// puts fresh unnamed events of its own into it and tells the client their handle values; a
// handle value means something only inside the process that holds it, so only code running in
// the claimed process can signal them. A process that could take handles out of the claimed one
// could as well take its pipe handles and speak as it, so this is as strong as the system's word.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "Handle.h"

namespace dw::service {

// How long a proof waits for its events to be signalled; the client signals them before it asks.
inline constexpr DWORD kProofWaitMs = 2000;
// One event per pipe of a client.
inline constexpr size_t kMaxProofEvents = 2;

class TProcessProof {
 public:
  // Opens the claimed process (id 0 or a process the service cannot open: not Opened).
  explicit TProcessProof(DWORD processId);
  // Closes the events in the claimed process, which the client leaves open for this.
  ~TProcessProof();
  TProcessProof(const TProcessProof&) = delete;
  TProcessProof& operator=(const TProcessProof&) = delete;

  bool Opened() const { return process_.Valid(); }
  DWORD ProcessId() const { return processId_; }
  // Puts one more event into the process; its handle value there, 0 when it could not (not
  // opened, kMaxProofEvents placed already, or the system refused).
  uint32_t Place();
  // Whether at least one event was placed and every one is signalled, waiting at most `waitMs`.
  bool Signalled(DWORD waitMs) const;
  // A handle to the claimed process (the very one opened, whatever its id means meanwhile) with
  // the access that judging its code needs; null when there is none.
  HANDLE InspectionHandle() const;

 private:
  struct Placed {
    ScopedHandle local;
    HANDLE remote = nullptr;
  };

  DWORD processId_;
  ScopedHandle process_;
  std::vector<Placed> placed_;
};

}  // namespace dw::service
