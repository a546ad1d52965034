// The event queue's pipe server: overlapped pipe instances on one completion port, one thread.
#include "EventQueue.h"

#include <sddl.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "EventQueueName.h"
#include "Handle.h"
#include "OsUnit.h"
#include "PsAPIVista.h"
#include "TokenUser.h"

namespace dw {
namespace {

// Completion key of the packet that tells the thread to stop; pipe packets carry key 0.
constexpr ULONG_PTR kStopKey = 1;
constexpr ULONG_PTR kTickKey = 2;  // a new tick was set: the wait is worked out again
constexpr DWORD kAnsweredHeadStartMs = 50;

// The pipes' own buffers: a few records in each direction.
constexpr DWORD kPipeBufferSize = 512;

// How long the thread waits, when it stops, for the system to report the cancelled operations of
// the closed pipes. Without a report the connection's memory cannot be reused safely, so after
// this it is left allocated rather than freed under the system's feet.
constexpr DWORD kCancelDrainMs = 10000;

// Flag value of Vista and later; older systems refuse unknown pipe modes.
constexpr DWORD kRejectRemoteClients = 0x00000008;  // PIPE_REJECT_REMOTE_CLIENTS

// What every local process gets: read and write messages, switch its end to message mode, read
// the pipe's security. Not FILE_CREATE_PIPE_INSTANCE (FILE_APPEND_DATA), which would let it add
// instances of its own to our pipe and answer other processes' questions, nor WRITE_DAC/OWNER.
constexpr DWORD kClientAccess = FILE_GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES;

using GetNamedPipeClientProcessIdFn = BOOL(WINAPI*)(HANDLE, PULONG);

GetNamedPipeClientProcessIdFn ClientProcessIdFunction() {
  static const auto fn =
      BindProc<GetNamedPipeClientProcessIdFn>(GetModuleHandleW(L"kernel32.dll"), "GetNamedPipeClientProcessId");
  return fn;
}

bool IsVistaOrLater() {
  const uint8_t kind = GetOperatingSystem();
  return kind >= kOsNt6;  // kOsUnknown (255) is a system newer than this build knows
}

// The pipe's descriptor. Network logons are refused first, whatever else they hold. SYSTEM, the
// administrators and our own user may do anything, including creating the further instances each
// connection needs. Every other local process, whatever user it runs as, may only talk: hooked
// processes belong to all users of the machine. On Vista and later the low integrity label lets
// sandboxed processes connect too; a process that cannot reach the queue would be let through
// unasked.
std::wstring DescriptorText() {
  wchar_t client[16] = {};
  std::swprintf(client, 16, L"0x%lX", static_cast<unsigned long>(kClientAccess));
  std::wstring text = L"D:P(D;;FA;;;NU)(A;;FA;;;SY)(A;;FA;;;BA)";
  const std::wstring user = OwnUserSidText();
  if (!user.empty()) text += L"(A;;FA;;;" + user + L")";
  // Restricted tokens pass a second check against their restricting SIDs; RC lets them through it.
  text += std::wstring(L"(A;;") + client + L";;;WD)(A;;" + client + L";;;RC)";
  if (IsVistaOrLater()) text += L"S:(ML;;NW;;;LW)";
  return text;
}

ScopedLocalMemory MakeDescriptor() {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring text = DescriptorText();
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    // A system that knows no integrity labels: the same access list without one.
    const size_t label = text.find(L"S:");
    if (label == std::wstring::npos) return {};
    text.erase(label);
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
      return {};
    }
  }
  return ScopedLocalMemory(descriptor);
}

// One pipe instance: first listening, then serving one connected process. At most one operation
// is outstanding on it at a time, so one OVERLAPPED serves them all.
struct Connection {
  enum class Step { Listening, Reading, Writing };

  OVERLAPPED overlapped{};
  ScopedFileHandle pipe;
  Step step = Step::Listening;
  bool pending = false;  // the system still owns `overlapped` and the buffers
  std::optional<DWORD> sender;
  bool connected = false;  // counted in connected_
  bool counted = false;  // counted in the sender's connections (EventQueue::kMaxConnectionsPerProcess)
  uint8_t message[EventQueue::kMaxMessageLength] = {};
  uint8_t answer[EventQueue::kMaxMessageLength] = {};
  std::list<Connection>::iterator self;
};

}  // namespace

class EventQueue::Server {
 public:
  Server(std::wstring pipePath, QueueHandler handler) : pipePath_(std::move(pipePath)), handler_(std::move(handler)) {}

  bool Start();
  // Asks the thread to stop; it finishes the message in hand first.
  void RequestStop();
  HANDLE Thread() const { return thread_.Get(); }
  DWORD ThreadId() const { return threadId_; }
  // Set when the owner let go of the server from inside the handler: the thread deletes it.
  std::atomic<bool> deleteOnExit{false};
  void SetTick(std::function<void()> tick, DWORD intervalMs);
  void ClearTick();

 private:
  static DWORD WINAPI ThreadMain(void* self);
  void Run();
  void OnCompleted(Connection& connection, DWORD bytes, DWORD error);
  // Creates a pipe instance and makes it the listener (the only one); false when it cannot.
  bool AddInstance(bool first);
  // Starts listening on the instance; false (and the instance is gone) when the system refuses.
  bool Listen(Connection& connection);
  void EnsureListener();
  void OnConnected(Connection& connection);
  void Answer(Connection& connection, DWORD length);
  void StartRead(Connection& connection);
  void StartWrite(Connection& connection, DWORD length);
  // Bookkeeping after an overlapped call: true when a completion packet will follow.
  bool Issued(Connection& connection, BOOL ok);
  void Close(Connection& connection);
  void Shutdown();
  // Milliseconds until the tick is due (0 when it is), INFINITE without one.
  DWORD TickWait();
  void TickIfDue();
  // After a message whose handling took longer than the tick's interval, puts the tick off briefly.
  bool GiveAnsweredHeadStart(ULONGLONG handledMs);

  std::wstring pipePath_;
  QueueHandler handler_;
  ScopedLocalMemory descriptor_;
  ScopedHandle port_;
  ScopedHandle thread_;
  DWORD threadId_ = 0;
  std::atomic<bool> stopping_{false};
  bool rejectRemote_ = false;

  std::mutex tickLock_;     // tick_, tickInterval_ and nextTick_, which other threads set
  std::mutex tickRunning_;  // held while the tick runs, so that ClearTick can wait for it
  std::function<void()> tick_;
  DWORD tickInterval_ = 0;
  ULONGLONG nextTick_ = 0;

  // From here on, touched only by the handler thread once Start has returned.
  std::list<Connection> connections_;
  Connection* listener_ = nullptr;
  size_t connected_ = 0;
  std::map<DWORD, size_t> perProcess_;  // connections of each sender the system named
  size_t outstanding_ = 0;  // completion packets still to come
};

bool EventQueue::Server::Start() {
  descriptor_ = MakeDescriptor();
  if (!descriptor_) return false;
  rejectRemote_ = IsVistaOrLater();
  port_.Reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  if (!port_) return false;
  // The first instance is made here, exclusively, so that Create can report a name that is taken.
  // It starts listening on the handler thread, which issues every operation: before Vista, the
  // system cancels what a thread issued when that thread ends, and the caller's thread may.
  if (!AddInstance(true)) return false;
  thread_.Reset(CreateThread(nullptr, 0, &ThreadMain, this, 0, &threadId_));
  if (!thread_) {
    Shutdown();
    return false;
  }
  return true;
}

void EventQueue::Server::RequestStop() {
  stopping_ = true;
  PostQueuedCompletionStatus(port_.Get(), 0, kStopKey, nullptr);
}

DWORD WINAPI EventQueue::Server::ThreadMain(void* self) {
  auto* server = static_cast<Server*>(self);
  try {
    server->Run();
  } catch (...) {
  }
  try {
    server->Shutdown();
  } catch (...) {
  }
  if (server->deleteOnExit) delete server;
  return 0;
}

void EventQueue::Server::Run() {
  if (listener_ != nullptr) Listen(*listener_);
  EnsureListener();
  for (;;) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    const BOOL ok = GetQueuedCompletionStatus(port_.Get(), &bytes, &key, &overlapped, TickWait());
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (overlapped == nullptr) {
      if (!ok && error == WAIT_TIMEOUT) {
        if (stopping_) return;
        TickIfDue();
        continue;
      }
      if (key == kStopKey || !ok) return;  // asked to stop, or the port itself failed
      continue;                            // a new tick
    }
    Connection& connection = *CONTAINING_RECORD(overlapped, Connection, overlapped);
    connection.pending = false;
    --outstanding_;
    // Once stopping, messages that arrived are not handled: their senders get a broken pipe.
    if (stopping_) return;
    const ULONGLONG began = GetTickCount64();
    OnCompleted(connection, bytes, error);
    // A steady stream of messages must not hold the tick off.
    if (!GiveAnsweredHeadStart(GetTickCount64() - began)) TickIfDue();
  }
}

void EventQueue::Server::SetTick(std::function<void()> tick, DWORD intervalMs) {
  {
    std::lock_guard guard(tickLock_);
    tick_ = std::move(tick);
    tickInterval_ = intervalMs;
    nextTick_ = GetTickCount64() + intervalMs;
  }
  PostQueuedCompletionStatus(port_.Get(), 0, kTickKey, nullptr);
}

void EventQueue::Server::ClearTick() {
  {
    std::lock_guard guard(tickLock_);
    tick_ = nullptr;
  }
  const std::lock_guard running(tickRunning_);  // a tick under way finishes first
}

DWORD EventQueue::Server::TickWait() {
  std::lock_guard guard(tickLock_);
  if (!tick_) return INFINITE;
  const ULONGLONG now = GetTickCount64();
  return nextTick_ > now ? static_cast<DWORD>(nextTick_ - now) : 0;
}

// A question that was held (a person deciding) leaves the tick long overdue; run at once, it would
// compete with the answered process, which wakes up now, for the system's time.
bool EventQueue::Server::GiveAnsweredHeadStart(ULONGLONG handledMs) {
  std::lock_guard guard(tickLock_);
  if (!tick_ || handledMs < tickInterval_) return false;
  nextTick_ = GetTickCount64() + kAnsweredHeadStartMs;
  return true;
}

void EventQueue::Server::TickIfDue() {
  const std::lock_guard running(tickRunning_);
  std::function<void()> tick;
  {
    std::lock_guard guard(tickLock_);
    const ULONGLONG now = GetTickCount64();
    if (!tick_ || now < nextTick_) return;
    tick = tick_;
    nextTick_ = now + tickInterval_;
  }
  try {
    tick();
  } catch (...) {
    // A tick that failed is dropped; the next one comes at its time.
  }
}

void EventQueue::Server::OnCompleted(Connection& connection, DWORD bytes, DWORD error) {
  switch (connection.step) {
    case Connection::Step::Listening:
      listener_ = nullptr;
      if (error == ERROR_SUCCESS || error == ERROR_PIPE_CONNECTED) {
        OnConnected(connection);
      } else {
        Close(connection);
      }
      EnsureListener();
      break;
    case Connection::Step::Reading:
      // ERROR_MORE_DATA: a message longer than any record, from something that is not our hook.
      if (error == ERROR_SUCCESS) {
        Answer(connection, bytes);
      } else {
        Close(connection);
      }
      break;
    case Connection::Step::Writing:
      if (error == ERROR_SUCCESS) {
        StartRead(connection);
      } else {
        Close(connection);
      }
      break;
  }
}

bool EventQueue::Server::AddInstance(bool first) {
  DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
  if (first) openMode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
  DWORD pipeMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT;
  if (rejectRemote_) pipeMode |= kRejectRemoteClients;
  SECURITY_ATTRIBUTES security{sizeof(security), descriptor_.Get(), FALSE};
  ScopedFileHandle pipe(CreateNamedPipeW(pipePath_.c_str(), openMode, pipeMode, PIPE_UNLIMITED_INSTANCES,
                                         kPipeBufferSize, kPipeBufferSize, 0, &security));
  if (!pipe) return false;
  // Where the first-instance flag is ignored (Wine 8 drops it), the instance count still tells:
  // a first instance that is not the only one joined someone else's pipe.
  if (first) {
    DWORD instances = 0;
    if (!GetNamedPipeHandleStateW(pipe.Get(), nullptr, &instances, nullptr, nullptr, nullptr, 0) || instances != 1) {
      return false;
    }
  }
  if (CreateIoCompletionPort(pipe.Get(), port_.Get(), 0, 0) == nullptr) return false;

  Connection& connection = connections_.emplace_back();
  connection.self = std::prev(connections_.end());
  connection.pipe = std::move(pipe);
  connection.step = Connection::Step::Listening;
  listener_ = &connection;
  return true;
}

bool EventQueue::Server::Listen(Connection& connection) {
  const BOOL ok = ConnectNamedPipe(connection.pipe.Get(), &connection.overlapped);
  if (!ok && GetLastError() == ERROR_PIPE_CONNECTED) {
    // A client came between creation and listening; no packet follows for this case.
    listener_ = nullptr;
    OnConnected(connection);
    return true;
  }
  if (!Issued(connection, ok)) {
    listener_ = nullptr;
    connections_.erase(connection.self);
    return false;
  }
  return true;
}

// Keeps one instance listening while fewer than kMaxConnections processes are connected. When
// the system refuses, it is tried again at the next connection or disconnection.
void EventQueue::Server::EnsureListener() {
  while (listener_ == nullptr && connected_ < kMaxConnections && !stopping_) {
    if (!AddInstance(false) || !Listen(*listener_)) return;
  }
}

void EventQueue::Server::OnConnected(Connection& connection) {
  ++connected_;
  connection.connected = true;
  // The process at the other end cannot change while the connection lasts: asked once.
  if (const auto fn = ClientProcessIdFunction()) {
    ULONG processId = 0;
    connection.sender = fn(connection.pipe.Get(), &processId) ? processId : 0;
  }
  if (connection.sender && *connection.sender != 0) {
    size_t& count = perProcess_[*connection.sender];
    if (count >= kMaxConnectionsPerProcess) {
      // Refused at once: the instance is closed and its caller makes a fresh listener, so one
      // process that opens connections without end holds no more than its share. Not through
      // Close, whose new listener could meet the next waiting connection of the same process at
      // once and so recurse as deep as that process has connections waiting.
      --connected_;
      connections_.erase(connection.self);
      return;
    }
    ++count;
    connection.counted = true;
  }
  StartRead(connection);
}

void EventQueue::Server::Answer(Connection& connection, DWORD length) {
  std::memcpy(connection.answer, connection.message, length);
  if (handler_) {
    try {
      handler_(QueueMessage{connection.message, length, connection.sender}, connection.answer);
    } catch (...) {
      std::memcpy(connection.answer, connection.message, length);
    }
  }
  StartWrite(connection, length);
}

void EventQueue::Server::StartRead(Connection& connection) {
  connection.step = Connection::Step::Reading;
  connection.overlapped = OVERLAPPED{};
  const BOOL ok = ReadFile(connection.pipe.Get(), connection.message, kMaxMessageLength, nullptr,
                           &connection.overlapped);
  if (!Issued(connection, ok)) Close(connection);
}

void EventQueue::Server::StartWrite(Connection& connection, DWORD length) {
  connection.step = Connection::Step::Writing;
  connection.overlapped = OVERLAPPED{};
  const BOOL ok = WriteFile(connection.pipe.Get(), connection.answer, length, nullptr, &connection.overlapped);
  if (!Issued(connection, ok)) Close(connection);
}

bool EventQueue::Server::Issued(Connection& connection, BOOL ok) {
  // Success, pending and ERROR_MORE_DATA (a warning, not an error) all queue a completion packet;
  // a plain failure queues none.
  if (!ok) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) return false;
  }
  connection.pending = true;
  ++outstanding_;
  return true;
}

void EventQueue::Server::Close(Connection& connection) {
  if (connection.connected) --connected_;
  if (connection.counted) {
    const auto it = perProcess_.find(*connection.sender);
    if (it != perProcess_.end() && --it->second == 0) perProcess_.erase(it);
  }
  const bool wasListener = listener_ == &connection;
  connections_.erase(connection.self);  // closes the pipe: the client sees a broken pipe
  if (wasListener) listener_ = nullptr;
  EnsureListener();
}

void EventQueue::Server::Shutdown() {
  stopping_ = true;
  // Closing an instance cancels what is outstanding on it; each cancelled operation still reports
  // to the port, and only then are its OVERLAPPED and buffers ours again.
  for (Connection& connection : connections_) connection.pipe.Reset();
  listener_ = nullptr;
  while (outstanding_ > 0) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    const BOOL ok = GetQueuedCompletionStatus(port_.Get(), &bytes, &key, &overlapped, kCancelDrainMs);
    if (overlapped == nullptr) {
      if (!ok) break;  // nothing more reported in time
      continue;        // a stop packet
    }
    CONTAINING_RECORD(overlapped, Connection, overlapped)->pending = false;
    --outstanding_;
  }
  std::list<Connection>* unreported = nullptr;
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->pending) {
      // Never reported: the system may still write into it, so it is deliberately leaked (moved,
      // not copied, so its address stays what the system knows).
      if (unreported == nullptr) unreported = new std::list<Connection>();
      unreported->splice(unreported->end(), connections_, it++);
    } else {
      it = connections_.erase(it);
    }
  }
  connected_ = 0;
  perProcess_.clear();
  outstanding_ = 0;
}

EventQueue::EventQueue() noexcept = default;

EventQueue::~EventQueue() { Destroy(); }

bool EventQueue::Create(std::wstring_view name, QueueHandler handler) noexcept try {
  if (server_ != nullptr || name.empty() || name.find(L'\0') != std::wstring_view::npos) return false;
  auto server = std::make_unique<Server>(std::wstring(kEventQueuePipePrefix) + std::wstring(name), std::move(handler));
  if (!server->Start()) return false;
  server_ = server.release();
  return true;
} catch (...) {
  return false;
}

bool EventQueue::SetTick(std::function<void()> tick, DWORD intervalMs) noexcept try {
  if (server_ == nullptr || !tick) return false;
  server_->SetTick(std::move(tick), intervalMs);
  return true;
} catch (...) {
  return false;
}

void EventQueue::ClearTick() noexcept try {
  if (server_ != nullptr) server_->ClearTick();
} catch (...) {
}

void EventQueue::Destroy() noexcept {
  Server* server = std::exchange(server_, nullptr);
  if (server == nullptr) return;
  if (GetCurrentThreadId() == server->ThreadId()) {
    // Called from the handler: the thread cannot wait for itself. It stops after the handler
    // returns and frees the server then.
    server->deleteOnExit = true;
    server->RequestStop();
    return;
  }
  server->RequestStop();
  WaitForSingleObject(server->Thread(), INFINITE);
  delete server;
}

}  // namespace dw
