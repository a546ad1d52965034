// The real service program, started from the test's folder in console mode for the DialWard
// edition, and ended by killing it.
#pragma once

#include <windows.h>

#include <string>

#include "Handle.h"
#include "OutsideLibrary.h"

namespace dwtest {

inline constexpr wchar_t kServicePipe[] = L"\\\\.\\PIPE\\VANTREL_DIALWARD_PIPE";

class ServiceProcess {
 public:
  ServiceProcess() { Start(); }
  ~ServiceProcess() { Kill(); }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Starts vthost.exe and waits (bounded) until its pipe takes clients; false when it did not.
  bool Start() {
    Kill();
    std::wstring commandLine = L"\"" + OutsideLibrary::ExeFolder() + L"vthost.exe\" /console vtdialward";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        OutsideLibrary::ExeFolder().c_str(), &startup, &created)) {
      return false;
    }
    process_.Reset(created.hProcess);
    CloseHandle(created.hThread);
    for (int attempt = 0; attempt < 300; ++attempt) {
      if (WaitNamedPipeW(kServicePipe, 100)) return ready_ = true;
      if (WaitForSingleObject(process_.Get(), 0) == WAIT_OBJECT_0) return false;
      Sleep(100);
    }
    return false;
  }

  void Kill() {
    if (!process_) return;
    TerminateProcess(process_.Get(), 1);
    WaitForSingleObject(process_.Get(), 30000);
    process_.Reset();
    ready_ = false;
  }

  bool Ready() const { return ready_; }
  HANDLE Handle() const { return process_.Get(); }

 private:
  dw::ScopedHandle process_;
  bool ready_ = false;
};

}  // namespace dwtest
