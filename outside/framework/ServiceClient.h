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
//
// A guard that started interception through the service is not left without it when its
// connection ends (the service stopped or restarted, the pipe broke): a keeper thread of its own
// notices the end, connects again with a growing pause between attempts (a quarter of a second,
// doubling to at most three seconds), and the new connection's set-up registers the guard and
// starts interception again. It watches the connection every two seconds while it is up. The
// keeper runs from the start of interception to its stop (StopIDS), holding the library loaded
// meanwhile as the message thread does; it goes when the library is unloaded at process end.
// Whoever asked (the guard's window) is told by a posted message each time interception starts or
// stops running for this process.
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

  // Posts `message` (both parameters 0) to `window` whenever interception starts or stops running
  // for this process; a null window ends the notices. The receiver asks InterceptionRunning.
  void NotifyInterception(HWND window, UINT message);
  // Whether interception that this process started through the service runs now (as last seen:
  // a broken connection is noticed within the keeper's watch).
  bool InterceptionRunning() const { return interceptionRunning_.load(); }

 private:
  ServiceClient();

  // The lock around every request; false from a message thread when another request runs.
  class RequestLock;
  // With the lock held: a live connection with the wanted role, made or remade as needed.
  ServiceConnection* Live(bool mayConnect);
  void Remember(Command code, const std::optional<std::wstring>& reply);
  void SetUp(ServiceConnection& connection);
  // With the lock held: whether interception runs for this process, told to the window on a change.
  void SetInterceptionRunning(bool running);

  // The keeper (see above). Started and told to end with the lock held.
  void StartKeeper();
  static DWORD WINAPI KeeperThread(void* self);
  void Keep();
  // One round with the lock held: whether a connection is up afterwards (made again if it was not).
  bool KeepConnected();

  ScopedHandle lock_;
  std::unique_ptr<ServiceConnection> connection_;
  std::atomic<bool> guard_{false};
  // Set-up to repeat on a new connection; changed only with the lock held.
  std::vector<Command> loaded_;
  bool interceptionStarted_ = false;
  std::atomic<bool> interceptionRunning_{false};
  bool keeperRunning_ = false;  // with the lock held
  ScopedHandle keeperWake_;     // auto reset: a stop, or a broken request, wakes the keeper early
  std::atomic<HWND> notifyWindow_{nullptr};
  std::atomic<UINT> notifyMessage_{0};
};

}  // namespace dw::framework
