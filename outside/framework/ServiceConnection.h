// vtframe.dll: one connection to the service: the control pipe for this process's requests, the
// message pipe for the service's questions, and the thread that answers those.
//
// Requests are made by one thread at a time (ServiceClient holds the request lock around
// Exchange). The message thread answers each service message with the answer `answer` gives and
// ends when the pipe breaks, when the service asks the client to go, or when the connection is
// destroyed; on its way out it closes the message pipe, and the control pipe too when no request
// is under way, so that the service sees the client leave at once.
//
// Where the service's system cannot name a pipe's client (Windows 2000 and XP), the connection
// proves its process id as it opens (ProveProcessId, 177): it signals the events the service put
// into this process, told on each pipe, so that the following 101 is believed.
#pragma once

#include <atomic>

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Protocol.h"
#include "Handle.h"
#include "PipeChannel.h"

namespace dw::framework {

struct ServiceAnswer {
  std::wstring text;
  bool close = false;  // the service asked this client to go: answer, then end the connection
};
using MessageAnswerer = std::function<ServiceAnswer(const std::wstring& message)>;

class ServiceConnection {
 public:
  // Opens both pipes under `clientName`, checks that `serverProgram` serves them and starts the
  // message thread; null when any step fails. `requestLock` is the mutex held around Exchange.
  static std::unique_ptr<ServiceConnection> Open(const std::wstring& pipeName, const std::wstring& serverProgram,
                                                 const std::wstring& clientName, bool guard, HANDLE requestLock,
                                                 MessageAnswerer answer);
  ~ServiceConnection();
  ServiceConnection(const ServiceConnection&) = delete;
  ServiceConnection& operator=(const ServiceConnection&) = delete;

  // Sends the request's parts and returns the reply to the last; no value when the connection
  // broke or the reply was not as the protocol has it (the connection is then unusable).
  std::optional<std::wstring> Exchange(Command code, const std::vector<std::wstring>& arguments);

  // The connection ended (pipe broken, service asked the client to go, protocol out of step).
  bool Ended() const { return WaitForSingleObject(ended_.Get(), 0) == WAIT_OBJECT_0; }
  bool Guard() const { return guard_; }

  // Whether the calling thread is a message thread of any connection: code that runs inside a
  // handler must not wait for the request lock (see ServiceClient).
  static bool OnMessageThread();

 private:
  ServiceConnection(bool guard, HANDLE requestLock, MessageAnswerer answer);
  bool Attach(PipeChannel& channel, const std::wstring& pipeName, const std::wstring& serverProgram,
              const std::wstring& role);
  bool StartMessageThread();
  void ProveProcessId();
  // A message kProveProcessMessage's event signalled (only while this connection's own proof is under
  // way); the answer to send.
  std::wstring SignalProofEvent(const std::wstring& message);
  static DWORD WINAPI MessageThread(void* self);
  void AnswerMessages();
  void CloseWhenIdle();

  bool guard_;
  HANDLE requestLock_;
  MessageAnswerer answer_;
  PipeChannel control_;
  PipeChannel message_;
  ScopedHandle ended_;  // manual reset: set once the connection can carry no more requests
  ScopedHandle thread_;
  DWORD threadId_ = 0;
  std::atomic<bool> proving_{false};
};

}  // namespace dw::framework
