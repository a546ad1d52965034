// vtframe.dll: one connection to the service; see ServiceConnection.h.
#include "ServiceConnection.h"

#include "CallerWait.h"
#include "ClientName.h"
#include "RequestFraming.h"
#include "ServicePeer.h"
#include "WireValues.h"

namespace dw::framework {
namespace {

// The service replies "Connected" as soon as it has taken a pipe; a server that stays silent is
// not the service.
constexpr DWORD kHandshakeMilliseconds = 10000;

thread_local bool tOnMessageThread = false;

// The handle value in a proof message (code unit, "|", decimal, "|") or a proof reply.
std::optional<uint32_t> ProofEventValue(std::wstring_view text) {
  if (text.size() >= 2 && text.front() == L'|' && text.back() == L'|') text = text.substr(1, text.size() - 2);
  const auto value = UnsignedReply(text);
  return value && *value != 0 ? value : std::nullopt;
}

void SignalInThisProcess(uint32_t value) {
  // The service closes it in this process once it has looked: it is not closed here.
  SetEvent(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value)));
}

}  // namespace

ServiceConnection::ServiceConnection(bool guard, HANDLE requestLock, MessageAnswerer answer)
    : guard_(guard), requestLock_(requestLock), answer_(std::move(answer)), ended_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

std::unique_ptr<ServiceConnection> ServiceConnection::Open(const std::wstring& pipeName,
                                                           const std::wstring& serverProgram,
                                                           const std::wstring& clientName, bool guard,
                                                           HANDLE requestLock, MessageAnswerer answer) {
  std::unique_ptr<ServiceConnection> connection(new ServiceConnection(guard, requestLock, std::move(answer)));
  if (!connection->ended_) return nullptr;
  // The service starts this client's handler once both pipes are attached, control pipe first.
  if (!connection->Attach(connection->control_, pipeName, serverProgram, clientName + kControlRole) ||
      !connection->Attach(connection->message_, pipeName, serverProgram, clientName + kMessageRole) ||
      !connection->StartMessageThread()) {
    return nullptr;
  }
  connection->ProveProcessId();
  return connection;
}

bool ServiceConnection::Attach(PipeChannel& channel, const std::wstring& pipeName, const std::wstring& serverProgram,
                               const std::wstring& role) {
  if (!channel.Open(pipeName) || !IsExpectedServer(channel.Get(), serverProgram)) return false;
  if (!channel.Write(role, ended_.Get(), kHandshakeMilliseconds)) return false;
  const auto reply = channel.Read(ended_.Get(), kHandshakeMilliseconds);
  return reply && *reply == kPipeAccepted;
}

ServiceConnection::~ServiceConnection() {
  SetEvent(ended_.Get());
  if (thread_ && threadId_ != GetCurrentThreadId()) {
    const HANDLE thread = thread_.Get();
    WaitForAny(&thread, 1);
  }
}

bool ServiceConnection::OnMessageThread() { return tOnMessageThread; }

bool ServiceConnection::StartMessageThread() {
  // The thread keeps the library loaded until it has ended, whatever the host unloads meanwhile.
  ScopedModule self;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&MessageThread),
                          self.Receive())) {
    return false;
  }
  thread_.Reset(CreateThread(nullptr, 0, &MessageThread, this, 0, &threadId_));
  if (!thread_) return false;
  static_cast<void>(self.Take());  // the thread's reference now, dropped as it ends
  return true;
}

DWORD WINAPI ServiceConnection::MessageThread(void* self) {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&MessageThread), &module);
  tOnMessageThread = true;
  static_cast<ServiceConnection*>(self)->AnswerMessages();
  // Drops the reference taken in StartMessageThread; nothing of the connection is touched after.
  FreeLibraryAndExitThread(module, 0);
}

void ServiceConnection::ProveProcessId() {
  // Where the system names this process to the service, the reply is empty and nothing is done.
  proving_ = true;
  const auto reply = Exchange(Command::ProveProcessId, {DecimalText(GetCurrentProcessId())});
  proving_ = false;
  if (const auto value = reply ? ProofEventValue(*reply) : std::nullopt) SignalInThisProcess(*value);
}

std::wstring ServiceConnection::SignalProofEvent(const std::wstring& message) {
  // A handle value of this process is signalled only while this connection asked for its proof,
  // from a server already checked to be the service.
  if (!proving_.load()) return L"0";
  const auto value = ProofEventValue(std::wstring_view(message).substr(1));
  if (!value) return L"0";
  SignalInThisProcess(*value);
  return L"1";
}

void ServiceConnection::AnswerMessages() {
  try {
    for (;;) {
      const auto message = message_.Read(ended_.Get());
      if (!message) break;
      if (message->empty()) continue;
      if (ByteFromUnit((*message)[0]) == kProveProcessMessage) {
        if (!message_.Write(SignalProofEvent(*message), ended_.Get())) break;
        continue;
      }
      const ServiceAnswer answer = answer_(*message);
      if (!message_.Write(answer.text, ended_.Get()) || answer.close) break;
    }
  } catch (...) {
    // A handler that throws ends the connection rather than the process.
  }
  SetEvent(ended_.Get());
  CloseWhenIdle();
}

void ServiceConnection::CloseWhenIdle() {
  message_.Close();
  // A request under way sees the ended event, stops waiting and leaves the pipe to its thread.
  const DWORD taken = WaitForSingleObject(requestLock_, 0);
  if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) {
    control_.Close();
    ReleaseMutex(requestLock_);
  }
}

std::optional<std::wstring> ServiceConnection::Exchange(Command code, const std::vector<std::wstring>& arguments) {
  const auto parts = RequestParts(code, arguments);
  if (!parts || Ended() || !control_.IsOpen()) return std::nullopt;
  std::optional<std::wstring> reply;
  for (size_t index = 0; index < parts->size(); ++index) {
    if (!control_.Write((*parts)[index], ended_.Get())) break;
    reply = control_.Read(ended_.Get());
    if (!reply) break;
    if (index + 1 == parts->size()) return reply;
    if (*reply != kPartAccepted) break;
  }
  // Out of step with the service, or cut off: no later request could trust this pipe.
  SetEvent(ended_.Get());
  return std::nullopt;
}

}  // namespace dw::framework
