// vtframe.dll: the process's client of the service; see ServiceClient.h.
#include "ServiceClient.h"

#include <algorithm>

#include "CallerWait.h"
#include "ClientName.h"
#include "FileSystem.h"
#include "HandlerSlots.h"
#include "WireValues.h"

namespace dw::framework {

class ServiceClient::RequestLock {
 public:
  explicit RequestLock(HANDLE mutex) : mutex_(mutex) {
    if (!mutex_) return;
    DWORD taken;
    if (ServiceConnection::OnMessageThread()) {
      // A zero wait only tries the lock. Waiting here could deadlock, since the lock's holder may
      // be waiting for this very thread to answer or to end.
      taken = WaitForSingleObject(mutex_, 0);
    } else {
      taken = WaitForAny(&mutex_, 1);
    }
    // An abandoned mutex also belongs to the waiter now. It must count as held, or it would never
    // be released.
    held_ = taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED;
  }
  ~RequestLock() {
    if (held_) ReleaseMutex(mutex_);
  }
  RequestLock(const RequestLock&) = delete;
  RequestLock& operator=(const RequestLock&) = delete;
  bool Held() const { return held_; }

 private:
  HANDLE mutex_;
  bool held_ = false;
};

ServiceClient& ServiceClient::Instance() {
  // Never destroyed: at process end the message thread is already gone and its handles with it.
  static ServiceClient* client = new ServiceClient();
  return *client;
}

ServiceClient::ServiceClient() : lock_(CreateMutexW(nullptr, FALSE, nullptr)) {}

ServiceConnection* ServiceClient::Live(bool mayConnect) {
  if (connection_ && (connection_->Ended() || connection_->Guard() != guard_.load())) {
    // A caller that may not connect can still use a running connection with the old role;
    // replacing it waits for a caller that may.
    if (!mayConnect) return connection_->Ended() ? nullptr : connection_.get();
    connection_.reset();
  }
  if (!connection_ && mayConnect) {
    // Read once, so that the client name and the connection's role agree even if BecomeGuard runs
    // meanwhile.
    const bool guard = guard_.load();
    connection_ = ServiceConnection::Open(kServicePipeName, LinkedModuleFolder() + kServiceProgram, OwnClientName(guard),
                                          guard, lock_.Get(), &AnswerServiceMessage);
    if (connection_) SetUp(*connection_);
    // The connection can break during SetUp, whose replies are not examined; an ended one must not
    // be handed out.
    if (connection_ && connection_->Ended()) connection_.reset();
  }
  return connection_.get();
}

void ServiceClient::SetUp(ServiceConnection& connection) {
  connection.Exchange(Command::SetProcessId, {DecimalText(GetCurrentProcessId())});
  // Uses Exchange directly because the lock is already held and the remembered set-up must not
  // change while it is replayed.
  for (const Command code : loaded_) connection.Exchange(code, {});
  if (interceptionStarted_) connection.Exchange(Command::StartIds, {});
}

void ServiceClient::Remember(Command code, const std::optional<std::wstring>& reply) {
  if (!reply) return;
  switch (code) {
    case Command::LoadEngine:
    case Command::LoadQuarantine:
    case Command::LoadCore:
    case Command::LoadUpdate:
      // Each code is kept once, in order of first use, so repeated load requests do not lengthen
      // the replay.
      if (std::find(loaded_.begin(), loaded_.end(), code) == loaded_.end()) loaded_.push_back(code);
      break;
    case Command::StartIds:
      // Remembered only when the reply reads as true; a refused or unreadable start is not
      // repeated on the next connection.
      interceptionStarted_ = BooleanReply(*reply).value_or(false);
      break;
    case Command::StopIds:
      interceptionStarted_ = false;
      break;
    default:
      break;
  }
}

std::optional<std::wstring> ServiceClient::Request(Command code, const std::vector<std::wstring>& arguments) {
  RequestLock lock(lock_.Get());
  if (!lock.Held()) return std::nullopt;
  ServiceConnection* connection = Live(!ServiceConnection::OnMessageThread());
  if (!connection) return std::nullopt;
  // A failed exchange is not retried here. If it ended the connection, the next request from an
  // ordinary thread makes a new one.
  auto reply = connection->Exchange(code, arguments);
  Remember(code, reply);
  return reply;
}

bool ServiceClient::Connect() {
  RequestLock lock(lock_.Get());
  return lock.Held() && Live(!ServiceConnection::OnMessageThread()) != nullptr;
}

bool ServiceClient::Connected() {
  RequestLock lock(lock_.Get());
  // Outside a message thread this waits for a running request to finish; on one, false may just
  // mean that the lock was taken.
  return lock.Held() && Live(false) != nullptr;
}

void ServiceClient::Disconnect() {
  // A message thread must not destroy the connection it is still running in. The remembered set-up
  // survives a disconnect and is replayed on the next connection.
  if (ServiceConnection::OnMessageThread()) return;
  RequestLock lock(lock_.Get());
  if (lock.Held()) connection_.reset();
}

}  // namespace dw::framework
