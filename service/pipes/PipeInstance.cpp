// One server end of the service's pipe; see PipeInstance.h.
#include "PipeInstance.h"

#include <atomic>
#include <vector>

#include "BindProc.h"

namespace dw::service {

TPipeInstance::TPipeInstance(HANDLE pipe)
    : pipe_(pipe),
      readEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      writeEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

TPipeInstance::~TPipeInstance() { Disconnect(); }

bool TPipeInstance::Complete(OVERLAPPED& overlapped, HANDLE stop, DWORD& transferred, DWORD timeoutMs) {
  const HANDLE waits[] = {overlapped.hEvent, stop};
  const DWORD count = stop ? 2 : 1;
  const DWORD woke = WaitForMultipleObjects(count, waits, FALSE, timeoutMs);
  if (woke != WAIT_OBJECT_0) {
    CancelIo(pipe_.Get());
    GetOverlappedResult(pipe_.Get(), &overlapped, &transferred, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe_.Get(), &overlapped, &transferred, FALSE) != FALSE;
}

namespace {

std::atomic<ClientProcessIdSource> gClientProcessIdSource{&SystemClientProcessId};

DWORD QueryClientProcessId(HANDLE pipe) {
  const ClientProcessIdSource source = gClientProcessIdSource.load();
  return source && pipe ? source(pipe) : 0;
}

}  // namespace

// Vista and later; older systems cannot tell, and the client proves its id instead.
DWORD SystemClientProcessId(HANDLE pipe) {
  using ClientProcessIdFn = BOOL(WINAPI*)(HANDLE, PULONG);
  static const auto query = BindProc<ClientProcessIdFn>(GetModuleHandleW(L"kernel32.dll"), "GetNamedPipeClientProcessId");
  ULONG processId = 0;
  return query && pipe && query(pipe, &processId) ? processId : 0;
}

void SetClientProcessIdSource(ClientProcessIdSource source) { gClientProcessIdSource = source; }

void ApplyConsoleClientProcessIdSetting() {
  wchar_t value[4] = {};
  const DWORD length = GetEnvironmentVariableW(kClientProcessIdUnknownVariable, value, 4);
  if (length == 1 && value[0] == L'1') SetClientProcessIdSource(nullptr);
}

TPipeInstance::Arrival TPipeInstance::WaitForClient(HANDLE stop, const std::function<bool()>& connected) {
  if (!pipe_ || !readEvent_ || !writeEvent_) return Arrival::Stopped;
  OVERLAPPED overlapped{};
  overlapped.hEvent = readEvent_.Get();
  ResetEvent(overlapped.hEvent);
  if (!ConnectNamedPipe(pipe_.Get(), &overlapped)) {
    const DWORD error = GetLastError();
    DWORD ignored = 0;
    if (error == ERROR_IO_PENDING) {
      if (!Complete(overlapped, stop, ignored)) {
        return stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0 ? Arrival::Stopped : Arrival::Left;
      }
    } else if (error == ERROR_NO_DATA) {
      return Arrival::Left;  // connected and already gone
    } else if (error != ERROR_PIPE_CONNECTED) {
      return Arrival::Stopped;
    }
  }
  // Asked once, while the client is surely there: the answer stays the same for this connection.
  clientProcessId_ = QueryClientProcessId(pipe_.Get());
  if (!connected()) return Arrival::Left;
  // A client that opens the pipe and stays silent holds this instance only for a bounded time.
  name_ = ReadMessage(stop, kRoleNameWaitMs);
  if (name_ == kReadFailure) return Arrival::Left;
  connected_ = !name_.empty();
  return Arrival::Named;
}

bool TPipeInstance::ClientAlive() const {
  return pipe_ && PeekNamedPipe(pipe_.Get(), nullptr, 0, nullptr, nullptr, nullptr) != FALSE;
}

std::wstring TPipeInstance::ReadMessage(HANDLE stop, DWORD timeoutMs) {
  std::vector<wchar_t> buffer(kMaxMessageBytes / sizeof(wchar_t));
  OVERLAPPED overlapped{};
  overlapped.hEvent = readEvent_.Get();
  ResetEvent(overlapped.hEvent);
  DWORD read = 0;
  if (!ReadFile(pipe_.Get(), buffer.data(), kMaxMessageBytes, &read, &overlapped)) {
    const DWORD error = GetLastError();
    // A longer message than the protocol allows is a failed read, not a fragment to put together.
    if (error != ERROR_IO_PENDING || !Complete(overlapped, stop, read, timeoutMs)) return kReadFailure;
  }
  return std::wstring(buffer.data(), read / sizeof(wchar_t));
}

bool TPipeInstance::WriteMessage(const std::wstring& text, HANDLE stop) {
  if (text.size() * sizeof(wchar_t) > kMaxMessageBytes) return false;
  OVERLAPPED overlapped{};
  overlapped.hEvent = writeEvent_.Get();
  ResetEvent(overlapped.hEvent);
  DWORD written = 0;
  const auto bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (WriteFile(pipe_.Get(), text.data(), bytes, &written, &overlapped)) return true;
  return GetLastError() == ERROR_IO_PENDING && Complete(overlapped, stop, written);
}

// Closing without DisconnectNamedPipe keeps a last reply readable for the client; flushing first
// could wait forever on a client that stopped reading.
void TPipeInstance::Disconnect() { pipe_.Reset(); }

}  // namespace dw::service
