// Running editions for the service control manager or in a console; see ServiceFramework.h.
#include "ServiceFramework.h"

#include <windows.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>

#include "EditionService.h"
#include "Handle.h"
#include "FileSystem.h"
#include "pipes/SendToClient.h"
#include "pipes/PipeInstance.h"

namespace dw::service {
namespace {

// Runs editions under the service control manager or in a console, and installs or removes one.
// The dispatcher enters ServiceMain, which builds a RunningService; its Main starts the
// TEditionService and then handles controls. The manager's callback just queues a code and sets an
// event, so starting and stopping stay on one thread, as the mutex in TEditionService requires.
// Console mode runs the same Start and Stop on its calling thread.
std::wstring QuotedProgramPath() { return L"\"" + ProgramPath() + L"\""; }

void Report(bool silent, const std::wstring& text, bool failed) {
  if (silent) return;
  MessageBoxW(nullptr, text.c_str(), L"Service", MB_OK | (failed ? MB_ICONERROR : MB_ICONINFORMATION));
}

std::wstring SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // FormatMessageW allocates the text with LocalAlloc; the owner frees it after the return value
  // has been copied. Without a text the number is shown, as in "error 5".
  ScopedLocalMemory owner(text);
  return text ? std::wstring(text) : L"error " + std::to_wstring(error);
}

// One running service: its status, and the controls the manager sent, handled on the service
// thread in the order they came.
class RunningService {
 public:
  // The event resets itself on each wait, and several controls may share one signal, which is why
  // Main empties the queue after every wake.
  explicit RunningService(const Edition& edition) : service_(edition), control_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

  void Main() {
    // Registration comes first because SetState needs the status handle it returns.
    status_ = RegisterServiceCtrlHandlerExW(service_.GetEdition().ServiceName, &RunningService::Control, this);
    if (!status_) return;
    SetState(SERVICE_START_PENDING);
    // Stop also follows a failed Start, which may have taken the mutex before it gave up.
    if (!service_.Start()) {
      service_.Stop();
      SetState(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR);
      return;
    }
    SetState(SERVICE_RUNNING);
    for (;;) {
      WaitForSingleObject(control_.Get(), INFINITE);
      for (DWORD code; NextControl(code);) {
        switch (code) {
          case SERVICE_CONTROL_STOP:
          case SERVICE_CONTROL_SHUTDOWN:
            SetState(SERVICE_STOP_PENDING);
            service_.Stop();
            SetState(SERVICE_STOPPED);
            // Codes still queued behind a stop are dropped.
            return;
          case SERVICE_CONTROL_PAUSE:
            SetState(SERVICE_PAUSE_PENDING);
            service_.Pause();
            SetState(SERVICE_PAUSED);
            break;
          case SERVICE_CONTROL_CONTINUE:
            SetState(SERVICE_CONTINUE_PENDING);
            service_.Continue();
            SetState(SERVICE_RUNNING);
            break;
          default:
            // Other codes, an interrogation among them, are answered by reporting the current
            // state again.
            SetState(state_);
        }
      }
    }
  }

 private:
  static DWORD WINAPI Control(DWORD code, DWORD, void*, void* context) {
    auto* self = static_cast<RunningService*>(context);
    {
      // This runs on the dispatcher's thread. The lock covers just the push, and the event is set
      // afterwards, so the service thread finds the code queued when it wakes.
      std::lock_guard guard(self->lock_);
      self->controls_.push_back(code);
    }
    SetEvent(self->control_.Get());
    return NO_ERROR;
  }

  bool NextControl(DWORD& code) {
    std::lock_guard guard(lock_);
    if (controls_.empty()) return false;
    code = controls_.front();
    controls_.pop_front();
    return true;
  }

  void SetState(DWORD state, DWORD exitCode = NO_ERROR) {
    // Remembered for the repeated report in Main; only the service thread reads or writes it.
    state_ = state;
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    // While a change is pending nothing is accepted, so the manager refuses a stop or pause until
    // the state has settled.
    status.dwControlsAccepted = (state == SERVICE_RUNNING || state == SERVICE_PAUSED)
                                    ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN
                                    : 0;
    status.dwWin32ExitCode = exitCode;
    // A pending state asks the manager for 30 seconds of patience. Stop can use 20 of them on
    // listener waits alone when an edition has two pipes.
    status.dwWaitHint = (state == SERVICE_RUNNING || state == SERVICE_STOPPED || state == SERVICE_PAUSED) ? 0 : 30000;
    SetServiceStatus(status_, &status);
  }

  TEditionService service_;
  SERVICE_STATUS_HANDLE status_ = nullptr;
  DWORD state_ = SERVICE_STOPPED;
  ScopedHandle control_;
  std::mutex lock_;
  std::deque<DWORD> controls_;
};

void WINAPI ServiceMain(DWORD argc, wchar_t** argv) {
  if (argc < 1) return;
  // The manager passes the service name as the first argument, so one ServiceMain can serve every
  // row of the table.
  const Edition* edition = FindEdition(argv[0]);
  if (!edition) return;
  RunningService(*edition).Main();
}

// Borrowed from the handle in RunConsole, because a console control handler receives no context of
// its own.
HANDLE gConsoleStop = nullptr;

BOOL WINAPI OnConsoleControl(DWORD) {
  // The system calls this on a separate thread. Returning TRUE keeps Ctrl+C from ending the
  // process before RunConsole has stopped the service.
  SetEvent(gConsoleStop);
  return TRUE;
}

}  // namespace

int RunServiceDispatcher(const std::vector<const Edition*>& editions) {
  std::vector<SERVICE_TABLE_ENTRYW> table;
  for (const Edition* edition : editions) {
    table.push_back({const_cast<wchar_t*>(edition->ServiceName), &ServiceMain});
  }
  // The dispatcher finds the end of the table by this null row.
  table.push_back({nullptr, nullptr});
  return StartServiceCtrlDispatcherW(table.data()) ? 0 : 1;
}

int InstallEdition(const Edition& edition, const InstallOptions& options) {
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
  if (!manager) {
    Report(options.Silent, SystemMessage(GetLastError()), true);
    return 1;
  }
  // A quoted path, so that a blank in the folder cannot make the manager start another program.
  ScopedServiceHandle service(CreateServiceW(manager.Get(), edition.ServiceName, edition.DisplayName,
                                             SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                             SERVICE_ERROR_NORMAL, QuotedProgramPath().c_str(), nullptr, nullptr,
                                             nullptr, nullptr, nullptr));
  if (!service) {
    Report(options.Silent, SystemMessage(GetLastError()), true);
    return 1;
  }
  SERVICE_DESCRIPTIONW description{const_cast<wchar_t*>(kServiceDescription)};
  ChangeServiceConfig2W(service.Get(), SERVICE_CONFIG_DESCRIPTION, &description);
  service.Reset();
  TEditionService(edition).AfterInstall(options.ShellExtension);
  Report(options.Silent, L"Service installed successfully", false);
  return 0;
}

int UninstallEdition(const Edition& edition, const InstallOptions& options) {
  // Stopping comes before deletion, since Windows only marks a running service for deletion and
  // keeps it until it ends.
  TEditionService(edition).BeforeUninstall(options.ShellExtension);
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  // Without a manager handle the service handle stays null too, so both failures end in the same
  // report.
  ScopedServiceHandle service(manager ? OpenServiceW(manager.Get(), edition.ServiceName, DELETE) : nullptr);
  if (!service || !DeleteService(service.Get())) {
    Report(options.Silent, SystemMessage(GetLastError()), true);
    return 1;
  }
  Report(options.Silent, L"Service uninstalled successfully", false);
  return 0;
}

int RunConsole(const Edition& edition) {
  ScopedHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  gConsoleStop = stop.Get();
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
  // Only here, never as an installed service: tests may ask for a shorter wait for guards' answers.
  UseTestAnswerWait();
  // Tests run the console service as on systems that cannot name a pipe's client.
  ApplyConsoleClientProcessIdSetting();
  TEditionService service(edition);
  if (!service.Start()) {
    service.Stop();
    fwprintf(stderr, L"%ls could not start\n", edition.ServiceName);
    return 1;
  }
  wprintf(L"%ls running\n", edition.ServiceName);
  fflush(stdout);
  WaitForSingleObject(stop.Get(), INFINITE);
  service.Stop();
  return 0;
}

}  // namespace dw::service
