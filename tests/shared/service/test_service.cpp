// A minimal real service for the service-manager tests: runs until it is told to stop.
#include <windows.h>

#include <string_view>

#include "Handle.h"

namespace {

constexpr std::wstring_view kSignal = L"signal=";

SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
dw::ScopedHandle g_stopRequested;

void Report(DWORD state) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  SetServiceStatus(g_statusHandle, &status);
}

DWORD WINAPI ControlHandler(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      Report(SERVICE_STOP_PENDING);
      SetEvent(g_stopRequested.Get());
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD argumentCount, wchar_t** arguments) {
  g_statusHandle = RegisterServiceCtrlHandlerExW(arguments && arguments[0] ? arguments[0] : L"",
                                                 ControlHandler, nullptr);
  if (!g_statusHandle) return;
  g_stopRequested.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!g_stopRequested) {
    Report(SERVICE_STOPPED);
    return;
  }
  Report(SERVICE_RUNNING);
  // Start arguments "signal=<event name>" set that event, so a test can see what arrived.
  for (DWORD i = 1; arguments && i < argumentCount; ++i) {
    const std::wstring_view argument = arguments[i] ? arguments[i] : L"";
    if (argument.substr(0, kSignal.size()) != kSignal) continue;
    dw::ScopedHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, arguments[i] + kSignal.size()));
    if (event) SetEvent(event.Get());
  }
  WaitForSingleObject(g_stopRequested.Get(), INFINITE);
  Report(SERVICE_STOPPED);
}

}  // namespace

int main() {
  // Own-process service: the one entry serves whatever name the service was created under.
  wchar_t anyName[] = L"";
  SERVICE_TABLE_ENTRYW table[] = {{anyName, ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
