// Sending event records to the core over the queue's pipe; see QueueClient.h.
#include "QueueClient.h"

#include "EventQueueName.h"
#include "PeerProcess.h"
#include "PsAPIVista.h"

namespace dw::hook {
namespace {

constexpr DWORD kMaxRecordLength = 64;
// While every instance of the pipe is busy: wait this long for one, then look again (the queue
// may have gone away meanwhile).
constexpr DWORD kBusyWaitMs = 1000;

// Read and write messages and switch to message mode: the rights the core grants every process.
constexpr DWORD kPipeAccess = GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES;

// The server may identify us but not act as us: whoever answers on this name gets no use of a
// privileged hooked process's rights.
constexpr DWORD kPipeFlags = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

using GetNamedPipeServerProcessIdFn = BOOL(WINAPI*)(HANDLE, PULONG);

// Vista and later; resolved on each connection (rare) rather than cached in a static.
GetNamedPipeServerProcessIdFn ServerProcessIdFunction() {
  return BindProc<GetNamedPipeServerProcessIdFn>(GetModuleHandleW(L"kernel32.dll"), "GetNamedPipeServerProcessId");
}

// "\\.\pipe\vt_XXXXXXXX" into `path`; false when the name cannot be computed.
bool PipePath(wchar_t (&path)[64]) {
  const wchar_t* name = EventQueueName();
  if (name == nullptr) return false;
  size_t at = 0;
  for (const wchar_t* p = kEventQueuePipePrefix; *p != L'\0'; ++p) path[at++] = *p;
  for (const wchar_t* p = name; *p != L'\0' && at + 1 < 64; ++p) path[at++] = *p;
  path[at] = L'\0';
  return true;
}

// Errors that mean the other end is gone; the connection is worth making again.
bool IsBrokenPipe(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA ||
         error == ERROR_BAD_PIPE || error == ERROR_INVALID_HANDLE;
}

class Lock {
 public:
  explicit Lock(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
  ~Lock() { LeaveCriticalSection(&section_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  CRITICAL_SECTION& section_;
};

}  // namespace

EventQueueClient::EventQueueClient() noexcept { InitializeCriticalSection(&lock_); }

EventQueueClient::~EventQueueClient() {
  pipe_.Reset();
  DeleteCriticalSection(&lock_);
}

bool EventQueueClient::Connect() noexcept {
  if (pipe_) return true;
  wchar_t path[64];
  if (!PipePath(path)) return false;
  ScopedFileHandle pipe;
  for (;;) {
    pipe.Reset(CreateFileW(path, kPipeAccess, 0, nullptr, OPEN_EXISTING, kPipeFlags, nullptr));
    if (pipe) break;
    if (GetLastError() != ERROR_PIPE_BUSY) return false;
    // Every instance is taken: the core is between accepting one process and listening for the
    // next, or has as many processes connected as it serves. Wait for an instance; give up only
    // when the pipe itself has gone.
    if (!WaitNamedPipeW(path, kBusyWaitMs) && GetLastError() == ERROR_FILE_NOT_FOUND) return false;
  }
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!SetNamedPipeHandleState(pipe.Get(), &mode, nullptr, nullptr)) return false;

  ownProcess_ = false;
  if (const auto serverProcessId = ServerProcessIdFunction()) {
    ULONG server = 0;
    if (serverProcessId(pipe.Get(), &server)) {
      ownProcess_ = server == GetCurrentProcessId();
      // Only the core's host answers: a service, or a program of this process's user. Another
      // user's process holding the queue's name gets no question, and the question is allowed.
      if (!ownProcess_ && !IsServiceOrSameUser(server)) return false;
    }
  }
  pipe_ = std::move(pipe);
  return true;
}

// The question is written and its answer read as two steps, so that a server that took the
// question and went away before answering can be told from a question that never got through.
EventQueueClient::Exchanged EventQueueClient::Exchange(void* record, DWORD length) noexcept {
  DWORD written = 0;
  if (!WriteFile(pipe_.Get(), record, length, &written, nullptr) || written != length) return Exchanged::NotDelivered;
  unsigned char answer[kMaxRecordLength];
  DWORD got = 0;
  if (!ReadFile(pipe_.Get(), answer, sizeof(answer), &got, nullptr)) {
    return IsBrokenPipe(GetLastError()) ? Exchanged::Unanswered : Exchanged::NotDelivered;
  }
  // An answer of another length is no answer to this record: whoever sent it is not the core.
  if (got != length) {
    SetLastError(ERROR_INVALID_DATA);
    return Exchanged::NotDelivered;
  }
  auto* bytes = static_cast<unsigned char*>(record);
  for (DWORD i = 0; i < length; ++i) bytes[i] = answer[i];
  return Exchanged::Answered;
}

QueueStatus EventQueueClient::Send(void* record, DWORD length) noexcept {
  if (record == nullptr || length == 0 || length > kMaxRecordLength) return QueueStatus::Unreachable;
  const DWORD savedError = GetLastError();
  QueueStatus status = QueueStatus::Unreachable;
  {
    const Lock lock(lock_);
    for (int attempt = 0; attempt < 2; ++attempt) {
      const bool kept = pipe_.Valid();
      if (!Connect()) break;
      if (ownProcess_) {
        status = QueueStatus::OwnProcess;
        break;
      }
      const Exchanged exchanged = Exchange(record, length);
      if (exchanged == Exchanged::Answered) {
        status = QueueStatus::Answered;
        break;
      }
      const bool broken = IsBrokenPipe(GetLastError());
      pipe_.Reset();
      if (exchanged == Exchanged::Unanswered) {
        status = QueueStatus::Unanswered;
        break;
      }
      // Only a kept connection that broke (the core made its queue anew) is worth one more try;
      // a fresh connection that fails has nothing better to offer.
      if (!kept || !broken) break;
    }
  }
  SetLastError(savedError);
  return status;
}

}  // namespace dw::hook
