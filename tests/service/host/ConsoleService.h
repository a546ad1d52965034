// The service started from the test's folder (or the folder given, with a trailing backslash) in
// console mode ("vthost.exe /console vtdialward"), ended with the test.
#pragma once

#include <windows.h>

#include <string>

#include "Handle.h"
#include "PipeClient.h"

namespace dwtest {

// The constructor starts the service and polls its pipe, so a test checks Ready() before
// connecting: a failed start or an early exit shows there as false. The destructor ends whatever
// process was started, ready or not.
class ConsoleService {
 public:
  explicit ConsoleService(std::wstring folder = {}) {
    if (folder.empty()) {
      folder.resize(32768);
      // The call returns the length without the terminator, which trims the buffer; the next line
      // then cuts C:\\t\\a.exe to C:\\t\\.
      folder.resize(GetModuleFileNameW(nullptr, folder.data(), static_cast<DWORD>(folder.size())));
      folder = folder.substr(0, folder.find_last_of(L'\\') + 1);
    }
    const std::wstring program = folder + L"vthost.exe";
    std::wstring commandLine = L"\"" + program + L"\" /console vtdialward";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        folder.c_str(), &startup, &info)) {
      return;
    }
    process_.Reset(info.hProcess);
    dw::ScopedHandle thread(info.hThread);
    processId_ = info.dwProcessId;
    // Ready once a client can open the pipe.
    for (int i = 0; i < 200 && !ready_; ++i) {
      // While no pipe instance exists this returns at once despite its timeout, so the Sleep below
      // paces the 200 tries to roughly 10 seconds.
      ready_ = WaitNamedPipeW(kServicePipe, 50) != FALSE;
      if (!ready_ && WaitForSingleObject(process_.Get(), 0) == WAIT_OBJECT_0) return;
      if (!ready_) Sleep(50);
    }
  }
  ~ConsoleService() {
    if (process_) {
      TerminateProcess(process_.Get(), 0);
      // TerminateProcess does not wait for the process to be gone.
      WaitForSingleObject(process_.Get(), 10000);
    }
  }
  ConsoleService(const ConsoleService&) = delete;
  ConsoleService& operator=(const ConsoleService&) = delete;

  bool Ready() const { return ready_; }
  // The zero timeout polls without blocking; a process that never started counts as not running.
  bool Running() const { return process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT; }
  DWORD ProcessId() const { return processId_; }
  HANDLE Process() const { return process_.Get(); }

 private:
  dw::ScopedHandle process_;
  DWORD processId_ = 0;
  bool ready_ = false;
};

}  // namespace dwtest
