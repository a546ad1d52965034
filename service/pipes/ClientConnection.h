// One client program: its control pipe (requests and replies) and, for two-pipe clients, its
// message pipe (service messages and the client's answers), with what the client told about
// itself.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Handle.h"
#include "PipeInstance.h"

namespace dw::service {

// Role suffixes of the first message on each pipe.
inline constexpr wchar_t kControlRole[] = L"_CONTROL";
inline constexpr wchar_t kMessageRole[] = L"_MESSAGE";
inline constexpr wchar_t kDynamicControlRole[] = L"_DYNAMICCONTROL";
inline constexpr wchar_t kMonitorMark[] = L"_MONITOR";

// The client name in a role name: the text before the first role suffix found, trying the
// suffixes in the order control, message, dynamic control; empty when none occurs.
std::wstring ClientNameOfRole(const std::wstring& roleName);

class TClientConnection {
 public:
  TClientConnection();
  ~TClientConnection();
  TClientConnection(const TClientConnection&) = delete;
  TClientConnection& operator=(const TClientConnection&) = delete;

  // Attaches a named instance, which the connection then owns. False when the connection is
  // already complete (the instance then stays with the caller) or the instance is not connected.
  bool AddPipe(std::unique_ptr<TPipeInstance>& instance);
  void SetPID(DWORD processId);
  // Asks the handler to end: its pending read returns at once.
  void AskToEnd() { SetEvent(endRequest_.Get()); }
  HANDLE EndRequest() const { return endRequest_.Get(); }

  // A monitor answers other programs' questions: it names itself one, and its program is one of the
  // suite's (checked by the listener when the client connects).
  bool IsMonitor() const { return SuiteProgram && Name.find(kMonitorMark) != std::wstring::npos; }
  // Whether every pipe attached so far still has its client.
  bool PipesAlive() const {
    return (!ControlPipe || ControlPipe->ClientAlive()) && (!MessagePipe || MessagePipe->ClientAlive());
  }
  // The control pipe's handle, for asking the system about the client; null once it has closed.
  HANDLE ControlHandle() const { return ControlPipe ? ControlPipe->Handle() : nullptr; }
  std::wstring NamePart(int part) const;  // 1, 2 or 3 ("@"-separated; the third is the rest)

  std::wstring Name;
  // The service whose pipe the client opened; set by the listener, never by the client.
  std::wstring ServiceName;
  bool Complete = false;
  int64_t ConnectTime = 0;
  std::atomic<bool> Identified{false};
  std::atomic<DWORD> ThreadID{0};
  std::atomic<DWORD> PID{0};
  std::atomic<DWORD> FSessionID{0};
  std::atomic<bool> IDSStarted{false};
  // Whether the client's program lies in the service's program folder, which only administrators
  // can change.
  std::atomic<bool> SuiteProgram{false};
  std::unique_ptr<TPipeInstance> ControlPipe;
  std::unique_ptr<TPipeInstance> MessagePipe;
  // Makes each write-and-answer exchange on the message pipe one step.
  std::mutex Lock;
  // The handler thread, for waiting on its end and for pause and continue.
  ScopedHandle HandlerThread;

 private:
  ScopedHandle endRequest_;
};

}  // namespace dw::service
