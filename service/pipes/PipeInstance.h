// One server end of the service's pipe: waiting for a client, its role name, and whole-message
// reads and writes in UTF-16 over overlapped I/O.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "Handle.h"

namespace dw::service {

// What a failed read returns instead of a message.
inline constexpr wchar_t kReadFailure[] = L"{F52E197D-628E-4C20-ABD0-B1C9B7F3EB3C}";
// Largest message in either direction: 20000 UTF-16 code units.
inline constexpr DWORD kMaxMessageBytes = 40000;
// How long a client that has opened an instance may take to send its role name.
inline constexpr DWORD kRoleNameWaitMs = 5000;

// Who names the process at the other end of a connected pipe; 0 when nobody can. By default the
// system (GetNamedPipeClientProcessId, Vista and later, resolved at run time); before Vista the
// client proves its id instead (ProcessProof.h).
using ClientProcessIdSource = DWORD (*)(HANDLE pipe);
DWORD SystemClientProcessId(HANDLE pipe);
// Null means that nobody can tell, as on Windows 2000 and XP. For tests.
void SetClientProcessIdSource(ClientProcessIdSource source);
// Test-only, read in console mode only (a service started by the service control manager never
// looks): the variable set to "1" makes the service run as if the system could not name clients.
inline constexpr wchar_t kClientProcessIdUnknownVariable[] = L"DW_TEST_PIPE_CLIENT_PID_UNKNOWN";
void ApplyConsoleClientProcessIdSetting();

class TPipeInstance {
 public:
  explicit TPipeInstance(HANDLE pipe);
  ~TPipeInstance();
  TPipeInstance(const TPipeInstance&) = delete;
  TPipeInstance& operator=(const TPipeInstance&) = delete;

  enum class Arrival { Named, Left, Stopped };
  // Blocks until a client connects (or `stop` is set), calls `connected`, then reads the client's
  // first message into Name. Left when the client closed, sent nothing readable, stayed silent
  // for kRoleNameWaitMs or `connected` refused it (false: closed without reading); Stopped when
  // `stop` came first or the pipe is unusable.
  Arrival WaitForClient(HANDLE stop, const std::function<bool()>& connected);

  // One message; kReadFailure when the read fails, the client is gone, `stop` is set or
  // `timeoutMs` passes first.
  std::wstring ReadMessage(HANDLE stop = nullptr, DWORD timeoutMs = INFINITE);
  // Writes one message; false when the client has closed its end or the write cannot complete.
  bool WriteMessage(const std::wstring& text, HANDLE stop = nullptr);
  void Disconnect();

  const std::wstring& Name() const { return name_; }
  // The connected client's process id as the system told it when the client connected; 0 where
  // the system cannot tell (before Vista: the client then proves its id, ProcessProof.h).
  DWORD ClientProcessId() const { return clientProcessId_; }
  bool Connected() const { return connected_; }
  // Whether the client still holds its end (false once it has closed it).
  bool ClientAlive() const;
  HANDLE Handle() const { return pipe_.Get(); }

 private:
  // Waits for an overlapped operation; false when it failed, or `stop` or the time-out came first
  // (then it is cancelled).
  bool Complete(OVERLAPPED& overlapped, HANDLE stop, DWORD& transferred, DWORD timeoutMs = INFINITE);

  ScopedHandle pipe_;
  ScopedHandle readEvent_;
  ScopedHandle writeEvent_;
  std::wstring name_;
  bool connected_ = false;
  DWORD clientProcessId_ = 0;
};

}  // namespace dw::service
