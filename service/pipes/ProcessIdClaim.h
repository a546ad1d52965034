// What the service believes of a client's word about its own process id (101): the system's
// naming of the pipe's client where it can, and otherwise a proof the client completed
// (ProveProcessId, 177, and ProcessProof.h). The process id decides whose questions a monitor
// answers and which process is judged for the suite's rights.
#pragma once

#include <windows.h>

#include <string>

#include "ClientConnection.h"

namespace dw::service {

// How long the client's message thread may take to signal its event and answer.
inline constexpr DWORD kProofAnswerWaitMs = 5000;

// Starts a proof that the client runs in process `processId`, in place of any unfinished one:
// places an event into that process for the message pipe (told there as message kProveProcessMessage)
// and one for the control pipe, whose handle value (decimal) is the reply. Empty, with no proof
// under way, where the system names the client, the process cannot be opened, or the message
// pipe's exchange failed (the client's message pipe is then out of step, and it is asked to end).
std::wstring BeginProcessIdProof(TClientConnection& connection, DWORD processId);

// Whether the client's claim to run in `processId` holds: the system's naming where there is
// one; else the proof under way for that id, every event of it signalled within kProofWaitMs,
// and the proven process the one the connection holds (taken now when it holds none). The proof
// is used up either way.
bool AcceptProcessIdClaim(TClientConnection& connection, DWORD processId);

}  // namespace dw::service
