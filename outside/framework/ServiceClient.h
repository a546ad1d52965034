// vtframe.dll: this process's one client of the DialWard service.
//
// The connection is made on first use and made again after it broke (the service restarted, or
// asked this client to go). Every new connection first tells the service this process's id
// (command 101) and then repeats the set-up this process asked for before: the libraries it had
// the service load (61, 102, 63, in that order of first use) and, for a guard that had switched
// interception on, the start of interception (80); service state tied to the old connection is
// gone with it. Settings given to the engine are not repeated.
//
// Requests are serialized by one lock; the service handles a client's requests one at a time
// anyway. A handler of a service message runs on the message thread while another thread of this
// process may be waiting for a reply that needs that handler's answer; so a request made from a
// message thread never waits for the lock and never connects: it fails at once when the lock is
// taken (the service could not serve it before the running request ends anyway).
//
// There is no time-out on replies: a scan or a guard's question to its user takes as long as it
// takes. A service that dies breaks the pipes, which ends every wait.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Protocol.h"
#include "Handle.h"
#include "ServiceConnection.h"

namespace dw::framework {

inline constexpr wchar_t kServicePipeName[] = L"\\\\.\\PIPE\\VANTREL_DIALWARD_PIPE";
inline constexpr wchar_t kServiceProgram[] = L"vthost.exe";
inline constexpr wchar_t kServiceName[] = L"vtDialWard";

class ServiceClient {
 public:
  static ServiceClient& Instance();

  // The reply to a request; no value when no service could be reached or the exchange failed.
  std::optional<std::wstring> Request(Command code, const std::vector<std::wstring>& arguments = {});

  // Connects when not connected (not from a message thread); whether a connection is up.
  bool Connect();
  // Whether a connection is up, without trying to make one.
  bool Connected();
  // Ends the connection, so that the service sees this client leave. The next request connects
  // again.
  void Disconnect();

  // From now on this process connects as a guard; a plain connection is replaced at the next
  // request.
  void BecomeGuard() { guard_.store(true); }

 private:
  ServiceClient();

  // The lock around every request; false from a message thread when another request runs.
  class RequestLock;
  // With the lock held: a live connection with the wanted role, made or remade as needed.
  ServiceConnection* Live(bool mayConnect);
  void Remember(Command code, const std::optional<std::wstring>& reply);
  void SetUp(ServiceConnection& connection);

  ScopedHandle lock_;
  std::unique_ptr<ServiceConnection> connection_;
  std::atomic<bool> guard_{false};
  // Set-up to repeat on a new connection; changed only with the lock held.
  std::vector<Command> loaded_;
  bool interceptionStarted_ = false;
};

}  // namespace dw::framework
