// A service for the replacement tool's tests, "dwSwapProbe": like the suite's service it owns the
// mutex "Global\dwswapprobe_service" while it runs; on a stop request it stays stop-pending, and
// keeps the mutex, for the number of milliseconds given as its first program argument before it
// ends. Each start appends a
// line to "probe_starts.txt" beside it.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

DWORD gHoldMs = 0;
SERVICE_STATUS_HANDLE gStatus = nullptr;
HANDLE gStop = nullptr;

void SetState(DWORD state) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  status.dwWaitHint = state == SERVICE_STOP_PENDING ? gHoldMs + 30000 : 0;
  SetServiceStatus(gStatus, &status);
}

void RecordStart() {
  wchar_t path[MAX_PATH * 2] = {};
  std::wstring file(path, GetModuleFileNameW(nullptr, path, MAX_PATH * 2));
  file = file.substr(0, file.find_last_of(L'\\') + 1) + L"probe_starts.txt";
  if (FILE* out = _wfopen(file.c_str(), L"ab")) {
    std::fputs("start\n", out);
    std::fclose(out);
  }
}

DWORD WINAPI Control(DWORD code, DWORD, void*, void*) {
  if (code == SERVICE_CONTROL_STOP) SetEvent(gStop);
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  gStatus = RegisterServiceCtrlHandlerExW(L"dwSwapProbe", &Control, nullptr);
  if (!gStatus) return;
  gStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Global\\dwswapprobe_service");
  RecordStart();
  SetState(SERVICE_RUNNING);
  WaitForSingleObject(gStop, INFINITE);
  SetState(SERVICE_STOP_PENDING);
  Sleep(gHoldMs);  // the test's point: the stop takes this long after the stop request
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  SetState(SERVICE_STOPPED);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1) gHoldMs = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(L"dwSwapProbe"), &ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
