// The client's word about its process id; see ProcessIdClaim.h.
#include "ProcessIdClaim.h"

#include "Protocol.h"
#include "SendToClient.h"

namespace dw::service {
namespace {

DWORD SystemNamed(const TClientConnection& connection) {
  return connection.ControlPipe ? connection.ControlPipe->ClientProcessId() : 0;
}

// Tells the message pipe's event to the client's message thread and waits for its answer; in step
// with every other service message, under the pipe's lock.
bool TellMessagePipe(TClientConnection& connection, uint32_t value) {
  std::lock_guard guard(connection.Lock);
  if (!connection.MessagePipe) return false;
  TPipeInstance& pipe = *connection.MessagePipe;
  const std::wstring message = std::wstring(1, CodeCharacter(kProveProcessMessage)) +
                               L"|" + std::to_wstring(value) + L"|";
  if (!pipe.WriteMessage(message, connection.EndRequest())) return false;
  return pipe.ReadMessage(connection.EndRequest(), kProofAnswerWaitMs) != kReadFailure;
}

}  // namespace

std::wstring BeginProcessIdProof(TClientConnection& connection, DWORD processId) {
  connection.Proof.reset();  // closes the events of an unfinished proof in its process
  if (SystemNamed(connection) != 0 || processId == 0) return {};
  auto proof = std::make_unique<TProcessProof>(processId);
  if (!proof->Opened()) return {};
  if (connection.MessagePipe) {
    const uint32_t messageEvent = proof->Place();
    if (messageEvent == 0) return {};
    if (!TellMessagePipe(connection, messageEvent)) {
      connection.AskToEnd();
      return {};
    }
  }
  const uint32_t controlEvent = proof->Place();
  if (controlEvent == 0) return {};
  connection.Proof = std::move(proof);
  return std::to_wstring(controlEvent);
}

bool AcceptProcessIdClaim(TClientConnection& connection, DWORD processId) {
  const std::unique_ptr<TProcessProof> proof = std::move(connection.Proof);
  if (processId == 0) return false;
  if (const DWORD named = SystemNamed(connection); named != 0) return processId == named;
  if (!proof || proof->ProcessId() != processId || !proof->Signalled(kProofWaitMs)) return false;
  // A connection holds one process for its life: proving a second one changes nothing.
  return connection.AttachProvenProcess(*proof) || connection.HeldProcessId() == processId;
}

}  // namespace dw::service
