// Service control manager wrapper: start, stop, query, reconfigure a service and open up its
// start right to the accounts already named in its access list.
//
// Error contract: nothing is thrown; every routine returns false (a state of 0) or skips its
// step when a handle cannot be obtained or a call fails.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "Handle.h"

namespace dw {

class TServiceManager {
 public:
  TServiceManager() = default;
  ~TServiceManager();
  TServiceManager(const TServiceManager&) = delete;
  TServiceManager& operator=(const TServiceManager&) = delete;

  // Opens the manager of machineName ("." is the local machine) and remembers access for the
  // service as well. An empty databaseName is the active database.
  bool Connect(const std::wstring& machineName, const std::wstring& databaseName, DWORD access);
  bool OpenServiceConnection(const std::wstring& serviceName);

  // Sends the stop control and returns without waiting for the service to stop.
  bool Stop();
  bool Start();
  bool Start(DWORD argumentCount, const wchar_t** arguments);
  // SERVICE_STOPPED (1) ... SERVICE_PAUSED (7); 0 when it cannot be queried.
  DWORD State();
  // The state, type and process of the service as the manager reports them; false when it cannot
  // be queried (the service handle needs SERVICE_QUERY_STATUS).
  bool StatusProcess(SERVICE_STATUS_PROCESS& status);
  // Adds SERVICE_START to every allowing entry of the service's access list that lacks it.
  // True when the list was read and either needed no change or the new list was written.
  bool OpenUpStartRight();

 private:
  DWORD FAccess = 0;
  ScopedServiceHandle FService;
  ScopedServiceHandle FManager;
};

// The service's access list with SERVICE_START added to every ACCESS_ALLOWED entry that lacks it.
struct StartRightAcl {
  bool ok = false;          // false: the list could not be read or an account lookup failed
  ScopedLocalMemory acl;    // the new list; empty when no entry had to change
};
StartRightAcl AddStartRightToAcl(const ACL* dacl);

// The text the open-up step shows for the account of sid: "Erroneus SID!" for an invalid
// identifier, empty when it maps to no account, otherwise the account name without its domain.
// No value when the lookup itself failed.
std::optional<std::wstring> AccountNameOfSid(PSID sid);

// The state of the local service serviceName as the service control manager reports it, asked
// with query rights only (which a service's default access list grants every interactive user);
// 0 when there is no such service or it cannot be queried. Unlike a named object, which any
// program may make or hold, only the service itself can set what the manager reports.
DWORD ServiceStateOf(const std::wstring& serviceName);

// Whether a service in `state` has finished its start and not begun its stop: running, or
// paused or on the way between the two.
bool ServiceHasStarted(DWORD state);

// Install helpers, each on a fresh manager of the local machine with full access.
// True when the service could be opened and, when it was running, the stop was accepted.
bool StopServiceIfRunning(const std::wstring& serviceName);
// True when the service could be opened, runs or was started, and its start right was opened up.
bool StartServiceAndOpenUp(const std::wstring& serviceName);

// Start-time reconfiguration: own process and interactive (0x110), and three immediate restarts
// as failure actions. Skipped (false) when the service database lock is refused.
bool ReconfigureService(const std::wstring& serviceName);

}  // namespace dw
