// Sending event records to the core over the queue's pipe; see QueueClient.h.
#include "QueueClient.h"

#include "EventQueueName.h"
#include "PsAPIVista.h"

namespace dw::hook {
namespace {

constexpr DWORD kMaxRecordLength = 64;
// While every instance of the pipe is busy: wait this long for one, then look again (the queue
// may have gone away meanwhile), until kQueueConnectWaitMs have passed.
constexpr DWORD kBusyWaitMs = 250;

// Read and write messages and switch to message mode: the rights the core grants every process.
constexpr DWORD kPipeAccess = GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES;

// The server may identify us but not act as us: whoever answers on this name gets no use of a
// privileged hooked process's rights. Overlapped, so that every wait on the pipe has a bound.
constexpr DWORD kPipeFlags = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION | FILE_FLAG_OVERLAPPED;

using GetNamedPipeServerProcessIdFn = BOOL(WINAPI*)(HANDLE, PULONG);

// Vista and later; resolved on each connection (rare) rather than cached in a static.
GetNamedPipeServerProcessIdFn ServerProcessIdFunction() {
  return BindProc<GetNamedPipeServerProcessIdFn>(GetModuleHandleW(L"kernel32.dll"), "GetNamedPipeServerProcessId");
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

void EventQueueClient::Configure(const wchar_t* queueName, DWORD serverProcessId) noexcept {
  const Lock lock(lock_);
  pipe_.Reset();
  path_[0] = L'\0';
  serverProcessId_ = serverProcessId;
  if (queueName == nullptr || queueName[0] == L'\0') return;
  size_t at = 0;
  for (const wchar_t* p = kEventQueuePipePrefix; *p != L'\0'; ++p) path_[at++] = *p;
  size_t name = 0;
  for (; queueName[name] != L'\0'; ++name) {
    if (name >= kMaxQueueNameLength || at + 1 >= sizeof(path_) / sizeof(path_[0])) {
      path_[0] = L'\0';
      return;
    }
    path_[at++] = queueName[name];
  }
  path_[at] = L'\0';
}

bool EventQueueClient::Connect() noexcept {
  if (pipe_) return true;
  if (path_[0] == L'\0') return false;
  if (!done_) done_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done_) return false;
  const auto serverProcessId = ServerProcessIdFunction();
  // GetTickCount, not its 64-bit form (Vista and later): the difference is right across a wrap.
  const DWORD began = GetTickCount();
  for (;;) {
    ScopedFileHandle pipe(CreateFileW(path_, kPipeAccess, 0, nullptr, OPEN_EXISTING, kPipeFlags, nullptr));
    if (!pipe && GetLastError() != ERROR_PIPE_BUSY) return false;
    if (pipe) {
      DWORD mode = PIPE_READMODE_MESSAGE;
      if (!SetNamedPipeHandleState(pipe.Get(), &mode, nullptr, nullptr)) return false;
      // Only the host that made the queue answers. A process that added an instance of its own to
      // the name (its user may) is left at once, and the next instance tried, within the bound.
      ULONG server = 0;
      const bool named = serverProcessId != nullptr && serverProcessId(pipe.Get(), &server) != FALSE;
      ownProcess_ = named && server == GetCurrentProcessId();
      if (ownProcess_ || serverProcessId_ == 0 || serverProcessId == nullptr || (named && server == serverProcessId_)) {
        pipe_ = std::move(pipe);
        return true;
      }
    }
    // Every instance is taken (the core is between accepting one process and listening for the
    // next), or the one we got was not the host's: wait for an instance, within the bound; give up
    // at once when the pipe itself has gone.
    const DWORD waited = GetTickCount() - began;
    if (waited >= kQueueConnectWaitMs) return false;
    const DWORD left = kQueueConnectWaitMs - waited;
    if (!WaitNamedPipeW(path_, left < kBusyWaitMs ? left : kBusyWaitMs) && GetLastError() == ERROR_FILE_NOT_FOUND) {
      return false;
    }
  }
}

bool EventQueueClient::Transfer(bool write, void* buffer, DWORD length, DWORD& done, DWORD timeoutMs,
                                bool& timedOut) noexcept {
  timedOut = false;
  done = 0;
  // The system resets the event as the operation begins; an operation that is over when the call
  // returns (the pipe had room, or the answer was there) is not waited for: each wait is a request
  // to the system, and every question pays for it.
  OVERLAPPED overlapped{};
  overlapped.hEvent = done_.Get();
  const BOOL started = write ? WriteFile(pipe_.Get(), buffer, length, nullptr, &overlapped)
                             : ReadFile(pipe_.Get(), buffer, length, nullptr, &overlapped);
  if (!started && GetLastError() != ERROR_IO_PENDING) return false;
  if (!started && WaitForSingleObject(done_.Get(), timeoutMs) != WAIT_OBJECT_0) {
    // The operation was issued by this thread, so CancelIo (there since NT 4) reaches it; it has
    // given `overlapped` back once GetOverlappedResult returns.
    CancelIo(pipe_.Get());
    GetOverlappedResult(pipe_.Get(), &overlapped, &done, TRUE);
    timedOut = true;
    return false;
  }
  return GetOverlappedResult(pipe_.Get(), &overlapped, &done, FALSE) != FALSE;
}

// The question is written and its answer read as two steps, so that a server that took the
// question and went away before answering can be told from a question that never got through.
EventQueueClient::Exchanged EventQueueClient::Exchange(void* record, DWORD length) noexcept {
  DWORD written = 0;
  bool timedOut = false;
  if (!Transfer(true, record, length, written, kQueueConnectWaitMs, timedOut) || written != length) {
    return timedOut ? Exchanged::TimedOut : Exchanged::NotDelivered;
  }
  unsigned char answer[kMaxRecordLength];
  DWORD got = 0;
  if (!Transfer(false, answer, sizeof(answer), got, kQueueAnswerWaitMs, timedOut)) {
    if (timedOut) return Exchanged::TimedOut;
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
      // A late answer must never be read as the answer to the next question: the connection goes.
      pipe_.Reset();
      if (exchanged == Exchanged::Unanswered) {
        status = QueueStatus::Unanswered;
        break;
      }
      if (exchanged == Exchanged::TimedOut) {
        status = QueueStatus::TimedOut;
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
