// One server end of the service's pipe; see PipeInstance.h.
#include "PipeInstance.h"

#include <vector>

namespace dw::service {

TPipeInstance::TPipeInstance(HANDLE pipe)
    : pipe_(pipe),
      readEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      writeEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

TPipeInstance::~TPipeInstance() { Disconnect(); }

bool TPipeInstance::Complete(OVERLAPPED& overlapped, HANDLE stop, DWORD& transferred) {
  const HANDLE waits[] = {overlapped.hEvent, stop};
  const DWORD count = stop ? 2 : 1;
  const DWORD woke = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
  if (woke != WAIT_OBJECT_0) {
    CancelIo(pipe_.Get());
    GetOverlappedResult(pipe_.Get(), &overlapped, &transferred, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe_.Get(), &overlapped, &transferred, FALSE) != FALSE;
}

bool TPipeInstance::WaitForClient(HANDLE stop) {
  if (!pipe_ || !readEvent_ || !writeEvent_) return false;
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = readEvent_.Get();
    ResetEvent(overlapped.hEvent);
    bool connected = ConnectNamedPipe(pipe_.Get(), &overlapped) != FALSE;
    if (!connected) {
      const DWORD error = GetLastError();
      DWORD ignored = 0;
      if (error == ERROR_PIPE_CONNECTED) {
        connected = true;
      } else if (error == ERROR_IO_PENDING) {
        connected = Complete(overlapped, stop, ignored);
        if (!connected && stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) return false;
      } else if (error != ERROR_NO_DATA) {
        return false;
      }
    }
    if (connected) {
      name_ = ReadMessage(stop);
      if (name_ != kReadFailure) {
        connected_ = !name_.empty();
        return true;
      }
      if (stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) return false;
    }
    // The client left before naming itself: free the instance for the next one.
    DisconnectNamedPipe(pipe_.Get());
  }
}

std::wstring TPipeInstance::ReadMessage(HANDLE stop) {
  std::vector<wchar_t> buffer(kMaxMessageBytes / sizeof(wchar_t));
  OVERLAPPED overlapped{};
  overlapped.hEvent = readEvent_.Get();
  ResetEvent(overlapped.hEvent);
  DWORD read = 0;
  if (!ReadFile(pipe_.Get(), buffer.data(), kMaxMessageBytes, &read, &overlapped)) {
    const DWORD error = GetLastError();
    // A longer message than the protocol allows is a failed read, not a fragment to put together.
    if (error != ERROR_IO_PENDING || !Complete(overlapped, stop, read)) return kReadFailure;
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
