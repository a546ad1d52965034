// Test support: a test actor started as "<program> hold <event> now", which stays until the test
// sets its event (or the process is ended some other way).
#pragma once

#include <windows.h>

#include <string>

#include "Handle.h"
#include "ScratchFolder.h"

namespace dwtest {

class HeldProgram {
 public:
  explicit HeldProgram(const std::wstring& program)
      : eventName_(UniqueName(L"held")), finish_(CreateEventW(nullptr, TRUE, FALSE, eventName_.c_str())) {
    std::wstring line = L"\"" + program + L"\" hold " + eventName_ + L" now";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (finish_ && CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                  &startup, &info)) {
      process_.Reset(info.hProcess);
      CloseHandle(info.hThread);
      processId_ = info.dwProcessId;
    }
  }
  ~HeldProgram() {
    Finish();
    if (process_) WaitForSingleObject(process_.Get(), 30000);
  }
  HeldProgram(const HeldProgram&) = delete;
  HeldProgram& operator=(const HeldProgram&) = delete;

  bool Started() const { return process_.Valid(); }
  HANDLE Process() const { return process_.Get(); }
  DWORD ProcessId() const { return processId_; }
  // Lets the program end by itself.
  void Finish() const {
    if (finish_) SetEvent(finish_.Get());
  }

 private:
  const std::wstring eventName_;
  dw::ScopedHandle finish_;
  dw::ScopedHandle process_;
  DWORD processId_ = 0;
};

}  // namespace dwtest
