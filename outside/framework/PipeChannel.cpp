// vtframe.dll: one pipe instance; see PipeChannel.h.
#include "PipeChannel.h"

#include "CallerWait.h"

namespace dw::framework {
namespace {

// The service answers at once when an instance is free; it keeps three idle.
constexpr DWORD kBusyWaitMilliseconds = 1000;
constexpr int kBusyAttempts = 3;
// The service reads at most this much per message; replies may be longer and arrive in pieces.
constexpr DWORD kReadChunkBytes = 40000;
// Longest message accepted: a server that sends more is not the service, whose messages are far
// shorter, and the reply must not grow without bound.
constexpr size_t kMaxMessageBytes = 1 << 20;

}  // namespace

bool PipeChannel::Open(const std::wstring& pipeName) {
  for (int attempt = 0; attempt < kBusyAttempts; ++attempt) {
    // The service acts as this client for registry keys outside the product key, so it may
    // impersonate. A pipe server can do so only after reading from its client, and the library
    // writes nothing before it has checked who the server is (ServicePeer.h).
    pipe_.Reset(CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IMPERSONATION, nullptr));
    if (pipe_) break;
    if (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(pipeName.c_str(), kBusyWaitMilliseconds)) return false;
  }
  if (!pipe_) return false;
  DWORD mode = PIPE_READMODE_MESSAGE;
  event_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event_ || !SetNamedPipeHandleState(pipe_.Get(), &mode, nullptr, nullptr)) {
    pipe_.Reset();
    return false;
  }
  return true;
}

std::optional<DWORD> PipeChannel::Finish(OVERLAPPED& overlapped, BOOL started, HANDLE cancel, DWORD milliseconds) {
  DWORD moved = 0;
  if (started) {
    if (!GetOverlappedResult(pipe_.Get(), &overlapped, &moved, FALSE)) return std::nullopt;
    return moved;
  }
  if (GetLastError() != ERROR_IO_PENDING) return std::nullopt;
  const HANDLE waits[2] = {overlapped.hEvent, cancel};
  const DWORD woken = WaitForAny(waits, cancel ? 2 : 1, milliseconds);
  if (woken != WAIT_OBJECT_0) {
    CancelIo(pipe_.Get());
    GetOverlappedResult(pipe_.Get(), &overlapped, &moved, TRUE);
    SetLastError(ERROR_OPERATION_ABORTED);
    return std::nullopt;
  }
  // A message longer than the buffer fails here with ERROR_MORE_DATA, which Read asks for.
  if (!GetOverlappedResult(pipe_.Get(), &overlapped, &moved, FALSE)) return std::nullopt;
  return moved;
}

bool PipeChannel::Write(const std::wstring& units, HANDLE cancel, DWORD milliseconds) {
  if (!pipe_) return false;
  OVERLAPPED overlapped{};
  overlapped.hEvent = event_.Get();
  ResetEvent(event_.Get());
  const DWORD bytes = static_cast<DWORD>(units.size() * sizeof(wchar_t));
  const BOOL started = WriteFile(pipe_.Get(), units.data(), bytes, nullptr, &overlapped);
  const auto written = Finish(overlapped, started, cancel, milliseconds);
  return written && *written == bytes;
}

std::optional<std::wstring> PipeChannel::Read(HANDLE cancel, DWORD milliseconds) {
  if (!pipe_) return std::nullopt;
  std::string bytes;
  for (;;) {
    const size_t offset = bytes.size();
    bytes.resize(offset + kReadChunkBytes);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event_.Get();
    ResetEvent(event_.Get());
    const BOOL started = ReadFile(pipe_.Get(), bytes.data() + offset, kReadChunkBytes, nullptr, &overlapped);
    DWORD moved = 0;
    bool more = false;
    if (started || GetLastError() == ERROR_IO_PENDING) {
      const auto read = Finish(overlapped, started, cancel, milliseconds);
      if (read) {
        moved = *read;
      } else if (GetLastError() == ERROR_MORE_DATA) {
        more = true;
      } else {
        return std::nullopt;
      }
      if (more) GetOverlappedResult(pipe_.Get(), &overlapped, &moved, FALSE);
    } else if (GetLastError() == ERROR_MORE_DATA) {
      more = true;
      GetOverlappedResult(pipe_.Get(), &overlapped, &moved, FALSE);
    } else {
      return std::nullopt;
    }
    bytes.resize(offset + moved);
    if (!more) break;
    if (bytes.size() >= kMaxMessageBytes) return std::nullopt;
  }
  std::wstring units(bytes.size() / sizeof(wchar_t), L'\0');
  if (!units.empty()) memcpy(units.data(), bytes.data(), units.size() * sizeof(wchar_t));
  return units;
}

}  // namespace dw::framework
