// vtexec.exe: the "vtexec" service that signals the on-execute event whenever a process starts.
//
// It stands where a kernel driver with a process-creation callback would stand: such a driver
// cannot be built or loaded where this suite is built and tested, so process starts are found in
// user mode by polling the process list. "vtexec.exe /console" runs the same loop in a console
// until Ctrl+C, for trying it out without the service manager.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "Handle.h"
#include "OnExecEvent.h"
#include "OnExecEventName.h"
#include "ProcessStartPoller.h"

namespace {

using dw::ScopedHandle;

// Often enough that a program is seen well within its first tenth of a second; one poll costs a
// process listing, a small part of one core at this rate.
constexpr DWORD kPollIntervalMs = 25;

// Set by the service's stop control or by Ctrl+C; the poll loop ends when it is set.
ScopedHandle stopRequest;
SERVICE_STATUS_HANDLE statusHandle = nullptr;

// Signals `event` after each poll that found a new process, until stopRequest is set.
void RunNotifier(HANDLE event, dw::notifier::ProcessStartPoller& poller) {
  while (WaitForSingleObject(stopRequest.Get(), kPollIntervalMs) == WAIT_TIMEOUT) {
    if (poller.Poll()) SetEvent(event);
  }
}

void ReportStatus(DWORD state, DWORD exitCode = NO_ERROR) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = exitCode;
  status.dwWaitHint = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ? 2000 : 0;
  SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI ControlHandler(DWORD control, DWORD /*eventType*/, void* /*eventData*/, void* /*context*/) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      ReportStatus(SERVICE_STOP_PENDING);
      SetEvent(stopRequest.Get());
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD /*argc*/, wchar_t** /*argv*/) {
  statusHandle = RegisterServiceCtrlHandlerExW(dw::kOnExecServiceName, &ControlHandler, nullptr);
  if (statusHandle == nullptr) return;
  ReportStatus(SERVICE_START_PENDING);
  try {
    // The event is open and the first process list is taken before the service reports that it
    // runs: no start after the one who started it has seen it running is missed.
    const ScopedHandle event = dw::notifier::OpenOnExecEvent();
    if (!event) {
      ReportStatus(SERVICE_STOPPED, GetLastError());
      return;
    }
    dw::notifier::ProcessStartPoller poller;
    ReportStatus(SERVICE_RUNNING);
    RunNotifier(event.Get(), poller);
  } catch (...) {
    // Nothing above throws but the allocation of the first list; the service then simply stops.
  }
  ReportStatus(SERVICE_STOPPED);
}

BOOL WINAPI ConsoleControl(DWORD /*type*/) {
  SetEvent(stopRequest.Get());
  return TRUE;
}

int RunInConsole() {
  const ScopedHandle event = dw::notifier::OpenOnExecEvent();
  if (!event) {
    std::fwprintf(stderr, L"vtexec: cannot create the event (error %lu)\n", GetLastError());
    return 1;
  }
  SetConsoleCtrlHandler(&ConsoleControl, TRUE);
  dw::notifier::ProcessStartPoller poller;
  std::fwprintf(stdout, L"vtexec: signalling process starts; Ctrl+C ends\n");
  std::fflush(stdout);
  RunNotifier(event.Get(), poller);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  stopRequest.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stopRequest) return 1;
  if (argc > 1 && _wcsicmp(argv[1], L"/console") == 0) return RunInConsole();

  // The table's name is ignored for an own-process service; it names the only service here.
  wchar_t serviceName[] = L"vtexec";
  const SERVICE_TABLE_ENTRYW services[] = {{serviceName, &ServiceMain}, {nullptr, nullptr}};
  if (StartServiceCtrlDispatcherW(services)) return 0;
  std::fwprintf(stderr, L"vtexec: runs as the \"vtexec\" service, or with /console\n");
  return 1;
}
