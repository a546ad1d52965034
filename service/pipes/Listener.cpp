// Serving one pipe name with idle instances waiting for clients; see Listener.h.
#include "Listener.h"

#include <sddl.h>

#include <algorithm>
#include <atomic>

#include "ClientsList.h"
#include "RequestHandler.h"
#include "SendToClient.h"
#include "Trace.h"
#include "host/ServiceStopSignal.h"

namespace dw::service {
namespace {

// Local users may read and write the pipe; SYSTEM and the administrators have full access; logons
// from the network are denied, and nobody else may create further instances of the name.
constexpr wchar_t kPipeSecurity[] = L"D:(D;;GA;;;NU)(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x12018B;;;WD)";
constexpr DWORD kCloseWaitMs = 5000;

std::mutex gStopLock;
bool (*gStopInterception)() = nullptr;
bool (*gReleaseInterception)(TClientConnection&) = nullptr;

bool StopInterception() {
  std::lock_guard guard(gStopLock);
  return gStopInterception ? gStopInterception() : true;
}

// The client's own start of interception, and nobody else's.
bool ReleaseInterceptionOf(TClientConnection& connection) {
  std::lock_guard guard(gStopLock);
  return gReleaseInterception ? gReleaseInterception(connection) : true;
}

// The first instance asks to be the first of its name: when another process created the name
// before the service, the service does not share it with that process.
HANDLE CreatePipeInstance(const std::wstring& name, bool first) {
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, FALSE};
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(kPipeSecurity, SDDL_REVISION_1, &descriptor, nullptr)) {
    attributes.lpSecurityDescriptor = descriptor;
  }
  ScopedLocalMemory owner(descriptor);
  const DWORD mode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT;
  const DWORD access = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  HANDLE pipe = CreateNamedPipeW(name.c_str(), access, mode | PIPE_REJECT_REMOTE_CLIENTS, kPipeInstances, kMaxMessageBytes,
                                 kMaxMessageBytes, 0, &attributes);
  // Systems before Vista do not know the remote-client flag; the access list still denies them.
  if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
    pipe = CreateNamedPipeW(name.c_str(), access, mode, kPipeInstances, kMaxMessageBytes, kMaxMessageBytes, 0, &attributes);
  }
  ScopedFileHandle owned(pipe);
  // Where the first-instance flag is ignored (Wine drops it), the instance count still tells: a
  // first instance that is not the only one joined someone else's pipe.
  DWORD instances = 0;
  if (owned && first &&
      (!GetNamedPipeHandleStateW(owned.Get(), nullptr, &instances, nullptr, nullptr, nullptr, 0) || instances != 1)) {
    return nullptr;
  }
  return owned ? owned.Take() : nullptr;
}

struct WaitStart {
  std::shared_ptr<TListener> listener;
  std::unique_ptr<TPipeInstance> instance;
};

}  // namespace

void SetStopInterception(bool (*stopInterception)(), bool (*releaseInterception)(TClientConnection&)) {
  std::lock_guard guard(gStopLock);
  gStopInterception = stopInterception;
  gReleaseInterception = releaseInterception;
}

TListener::TListener(std::wstring serverPipe, std::wstring serviceName)
    : serverPipe_(std::move(serverPipe)),
      serviceName_(std::move(serviceName)),
      running_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

TListener::~TListener() = default;

std::shared_ptr<TListener> TListener::Create(const std::wstring& serverPipe, const std::wstring& serviceName) {
  std::shared_ptr<TListener> listener(new TListener(serverPipe, serviceName));
  if (!listener->running_ || !listener->stop_) return nullptr;
  // The thread owns a reference, so the listener lives as long as its thread runs.
  auto* self = new std::shared_ptr<TListener>(listener);
  HANDLE thread = CreateThread(nullptr, 0, &TListener::ListenerThread, self, 0, nullptr);
  if (!thread) {
    delete self;
    return nullptr;
  }
  listener->thread_.Reset(thread);
  return listener;
}

DWORD WINAPI TListener::ListenerThread(void* parameter) {
  std::unique_ptr<std::shared_ptr<TListener>> self(static_cast<std::shared_ptr<TListener>*>(parameter));
  try {
    (*self)->Execute();
  } catch (...) {
  }
  return 0;
}

bool TListener::Terminated() const {
  std::lock_guard guard(lock_);
  return terminated_;
}

size_t TListener::IdleCount() const {
  std::lock_guard guard(lock_);
  return idle_.size();
}

void TListener::Execute() {
  FillPool();
  SetEvent(running_.Get());
  // The service's own unnamed signal says that it stops; no other process can set it (the named
  // mutex, which anybody may make or take, is only a sign for other programs).
  const HANDLE stop = ServiceStopSignal(serviceName_);
  while (stop && !Terminated()) {
    const DWORD woke = WaitForSingleObject(stop, kPoolRetryMs);
    if (woke != WAIT_TIMEOUT) break;
    // Instances the system refused while clients held them all are made once some are free.
    FillPool();
    std::lock_guard guard(lock_);
    DropExpiredPending();
  }
  Finish();
}

void TListener::Finish() {
  std::map<std::wstring, Pending, NoCase> pending;
  {
    std::lock_guard guard(lock_);
    terminated_ = true;
    pending.swap(pending_);
  }
  SetEvent(stop_.Get());  // idle instances stop waiting and are destroyed by their threads
  pending.clear();
  for (const auto& connection : ClientsList().TakeAll()) {
    connection->AskToEnd();
  }
}

void TListener::FillPool() {
  const std::wstring name = L"\\\\.\\PIPE\\" + serverPipe_;
  std::lock_guard guard(lock_);
  while (!terminated_ && idle_.size() < kIdleTarget) {
    HANDLE pipe = CreatePipeInstance(name, !createdFirst_);
    if (!pipe && !createdFirst_) {
      // Another process serves this name: clients would reach it, not the service.
      TraceLine(L"    Err: the pipe name is taken by another process; the service does not listen.");
      terminated_ = true;
      return;
    }
    if (!pipe) return;  // every instance is in use; the listener thread tries again shortly
    createdFirst_ = true;
    auto start = std::make_unique<WaitStart>();
    start->listener = shared_from_this();
    start->instance = std::make_unique<TPipeInstance>(pipe);
    const TPipeInstance* instance = start->instance.get();
    // The thread runs on its own; its handle is not needed.
    const ScopedHandle thread(CreateThread(nullptr, 0, &TListener::WaitingThread, start.get(), 0, nullptr));
    if (!thread) return;  // the instance closes with `start`; tried again shortly
    start.release();
    idle_.push_back(instance);
  }
}

DWORD WINAPI TListener::WaitingThread(void* parameter) {
  std::unique_ptr<WaitStart> start(static_cast<WaitStart*>(parameter));
  try {
    TListener& listener = *start->listener;
    const TPipeInstance* instance = start->instance.get();
    bool naming = false;
    const auto arrival = start->instance->WaitForClient(listener.stop_.Get(), [&] {
      listener.LeaveIdle(instance, true);
      naming = listener.BeginNaming(instance->ClientProcessId());
      return naming;
    });
    if (naming) listener.EndNaming(instance->ClientProcessId());
    listener.LeaveIdle(instance, false);
    if (arrival == TPipeInstance::Arrival::Named) listener.HandOver(std::move(start->instance));
  } catch (...) {
  }
  return 0;
}

void TListener::LeaveIdle(const TPipeInstance* instance, bool refill) {
  {
    std::lock_guard guard(lock_);
    const auto idle = std::find(idle_.begin(), idle_.end(), instance);
    if (idle == idle_.end()) return;
    idle_.erase(idle);
  }
  if (refill) FillPool();
}

bool TListener::BeginNaming(DWORD processId) {
  if (processId == 0) return true;
  std::lock_guard guard(lock_);
  size_t& count = naming_[processId];  // an entry made here has the count 1 at once
  if (count >= kMaxNamingPerProcess) return false;
  ++count;
  return true;
}

void TListener::EndNaming(DWORD processId) {
  if (processId == 0) return;
  std::lock_guard guard(lock_);
  const auto found = naming_.find(processId);
  if (found != naming_.end() && --found->second == 0) naming_.erase(found);
}

void TListener::DropExpiredPending() {
  const ULONGLONG now = GetTickCount64();
  for (auto entry = pending_.begin(); entry != pending_.end();) {
    const bool expired = now - entry->second.since > kPairWaitMs || !entry->second.connection->PipesAlive();
    entry = expired ? pending_.erase(entry) : std::next(entry);
  }
}

void TListener::HandOver(std::unique_ptr<TPipeInstance> instance) {
  if (Terminated()) return;
  std::lock_guard guard(lock_);
  DropExpiredPending();
  const std::wstring clientName = ClientNameOfRole(instance->Name());
  if (clientName.empty()) return;  // closed without a reply
  // The two pipes of a client are paired by its name and by the process the system says opened
  // them, so that no process can complete or take over another one's connection.
  const DWORD processId = instance->ClientProcessId();
  const std::wstring key = clientName + L"#" + std::to_wstring(processId);
  auto found = pending_.find(key);
  // Checked on every pipe, under the lock that every completion takes: a process at its cap
  // completes nothing more, and its half pair of this name goes too.
  if (ClientsList().CountOfProcess(processId) >= kMaxConnectionsPerProcess) {
    if (found != pending_.end()) pending_.erase(found);
    return;  // closed without a reply
  }
  if (found == pending_.end()) {
    size_t ofProcess = 0;
    for (const auto& [name, pending] : pending_) ofProcess += pending.processId == processId ? 1 : 0;
    if (ofProcess >= kMaxPendingPerProcess) return;  // closed without a reply
    found = pending_.emplace(key, Pending{std::make_shared<TClientConnection>(), processId, GetTickCount64()}).first;
    found->second.connection->ServiceName = serviceName_;
  }
  const auto connection = found->second.connection;
  TPipeInstance* raw = instance.get();
  const bool added = connection->AddPipe(instance);
  if (added && connection->Complete) {
    pending_.erase(found);
    // The process is judged by its handler before the first request is read. Where the system
    // names no process (before Vista) none is held yet: the client proves its process through
    // its requests (ProcessIdClaim.h), and is no suite program until it has.
    connection->AttachProcess(processId);
    // Listed before it hears "Connected", so that its first request finds it counted.
    StartConnectionHandler(connection);
    raw->WriteMessage(L"Connected");
    return;
  }
  raw->WriteMessage(L"Connected");
}

bool TerminateConnection(int index) {
  const auto connection = index < 0 ? nullptr : ClientsList().At(static_cast<size_t>(index));
  if (!connection || connection->IsMonitor()) return true;
  try {
    // Only what this client started itself is let go of: interception that monitors hold stays.
    if (connection->IDSStarted) ReleaseInterceptionOf(*connection);
    // A client that does not answer in time is ended all the same: it cannot hold up the caller.
    SendToClient(std::wstring(1, CodeCharacter(27)) + L"|1|", connection->ThreadID, 0, kCloseWaitMs);
    // A client closing itself cannot wait for its own handler; it ends after this request.
    if (connection->ThreadID == GetCurrentThreadId()) {
      connection->AskToEnd();
      return true;
    }
    return !connection->HandlerThread || WaitForSingleObject(connection->HandlerThread.Get(), kCloseWaitMs) == WAIT_OBJECT_0;
  } catch (...) {
    TraceLine(L"    Err: Exeption rised while closing client connection.");
    return false;
  }
}

bool ShutDown() {
  bool all = true;
  // Every start ends with the service, also one whose monitor has since lost its standing.
  for (const auto& connection : ClientsList().Snapshot()) {
    if (connection->IsMonitor() || connection->IDSStarted) all = StopInterception() && all;
  }
  for (int index = static_cast<int>(ClientsList().Count()) - 1; index >= 0; --index) {
    all = TerminateConnection(index) && all;
  }
  return all;
}

}  // namespace dw::service
