// vtframe.dll: the process's client of the service; see ServiceClient.h.
#include "ServiceClient.h"

#include <algorithm>

#include "CallerWait.h"
#include "ClientName.h"
#include "FileSystem.h"
#include "HandlerSlots.h"
#include "WireValues.h"

namespace dw::framework {

namespace {

// The keeper's pauses (ServiceClient.h).
constexpr DWORD kFirstRetryMs = 250;
constexpr DWORD kLongestRetryMs = 3000;
constexpr DWORD kWatchMs = 2000;

}  // namespace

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

ServiceClient::ServiceClient()
    : lock_(CreateMutexW(nullptr, FALSE, nullptr)), keeperWake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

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
  for (const Command code : loaded_) connection.Exchange(code, {});
  if (interceptionStarted_) {
    const auto started = connection.Exchange(Command::StartIds, {});
    SetInterceptionRunning(started && BooleanReply(*started).value_or(false));
  }
}

void ServiceClient::SetInterceptionRunning(bool running) {
  if (interceptionRunning_.exchange(running) == running) return;
  if (const HWND window = notifyWindow_.load()) PostMessageW(window, notifyMessage_.load(), 0, 0);
}

void ServiceClient::NotifyInterception(HWND window, UINT message) {
  notifyMessage_.store(message);
  notifyWindow_.store(window);
}

void ServiceClient::Remember(Command code, const std::optional<std::wstring>& reply) {
  if (!reply) return;
  switch (code) {
    case Command::LoadEngine:
    case Command::LoadQuarantine:
    case Command::LoadCore:
    case Command::LoadUpdate:
      if (std::find(loaded_.begin(), loaded_.end(), code) == loaded_.end()) loaded_.push_back(code);
      break;
    case Command::StartIds:
      interceptionStarted_ = BooleanReply(*reply).value_or(false);
      SetInterceptionRunning(interceptionStarted_);
      if (interceptionStarted_) StartKeeper();
      break;
    case Command::StopIds:
      interceptionStarted_ = false;
      SetInterceptionRunning(false);
      SetEvent(keeperWake_.Get());  // nothing left to keep
      break;
    default:
      break;
  }
}

std::optional<std::wstring> ServiceClient::Request(Command code, const std::vector<std::wstring>& arguments) {
  RequestLock lock(lock_.Get());
  if (!lock.Held()) return std::nullopt;
  if (code == Command::StopIds && interceptionStarted_ && !Live(false)) {
    // The start ended with the connection that held it (the service let go of it then): there is
    // nothing to stop, and connecting now would only start interception again first.
    Remember(code, BooleanText(true));
    return BooleanText(true);
  }
  ServiceConnection* connection = Live(!ServiceConnection::OnMessageThread());
  if (!connection) return std::nullopt;
  auto reply = connection->Exchange(code, arguments);
  Remember(code, reply);
  if (!reply && interceptionStarted_) SetEvent(keeperWake_.Get());  // the connection broke: make it again now
  return reply;
}

void ServiceClient::StartKeeper() {
  if (keeperRunning_ || !keeperWake_) return;
  // The thread keeps the library loaded until it has ended, as the message thread does.
  ScopedModule self;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&KeeperThread),
                          self.Receive())) {
    return;
  }
  const ScopedHandle thread(CreateThread(nullptr, 0, &KeeperThread, this, 0, nullptr));
  if (!thread) return;
  static_cast<void>(self.Take());  // the thread's reference now, dropped as it ends
  keeperRunning_ = true;
}

DWORD WINAPI ServiceClient::KeeperThread(void* self) {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&KeeperThread), &module);
  static_cast<ServiceClient*>(self)->Keep();
  FreeLibraryAndExitThread(module, 0);
}

void ServiceClient::Keep() {
  DWORD pause = kFirstRetryMs;
  for (;;) {
    bool running = false;
    {
      RequestLock lock(lock_.Get());
      if (!lock.Held()) return;  // the lock itself failed: nothing can be kept
      if (!interceptionStarted_) {
        keeperRunning_ = false;  // under the lock: a start from now on makes a new keeper
        return;
      }
      try {
        running = KeepConnected();
      } catch (...) {
        // Out of memory on the way: the next round tries again.
      }
    }
    WaitForSingleObject(keeperWake_.Get(), running ? kWatchMs : pause);
    pause = running ? kFirstRetryMs : std::min(pause * 2, kLongestRetryMs);
  }
}

bool ServiceClient::KeepConnected() {
  ServiceConnection* connection = Live(false);
  if (!connection) {
    SetInterceptionRunning(false);
    // A new connection's set-up registers this guard and starts interception again.
    connection = Live(true);
  } else if (!interceptionRunning_) {
    // Connected, but the service did not take the start last time: ask again.
    const auto started = connection->Exchange(Command::StartIds, {});
    SetInterceptionRunning(started && BooleanReply(*started).value_or(false));
  }
  if (!connection) SetInterceptionRunning(false);
  return connection != nullptr && interceptionRunning_;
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
