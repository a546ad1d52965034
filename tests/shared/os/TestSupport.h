// Helpers for the OS-helper tests: scratch folders, files, text comparison and a waiting child.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>

#include "Handle.h"
#include "ScratchFolder.h"

namespace dwtest {

inline bool SameTextIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

inline std::wstring ModulePath(HMODULE module) {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

// Folder of the running test program, with a trailing backslash; fixtures are built beside it.
inline std::wstring ExeDirectory() {
  const std::wstring path = ModulePath(nullptr);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

// The waiting fixture (os_waiter.exe) started from a given executable path. It signals "ready"
// once it runs and waits for "quit"; the destructor asks it to quit and ends it if it does not.
class WaitingChild {
 public:
  explicit WaitingChild(const std::wstring& exePath) {
    const std::wstring readyName = UniqueName(L"dw_os_ready");
    const std::wstring quitName = UniqueName(L"dw_os_quit");
    ready_.Reset(CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
    quit_.Reset(CreateEventW(nullptr, TRUE, FALSE, quitName.c_str()));
    if (!ready_ || !quit_) return;

    std::wstring commandLine = L"\"" + exePath + L"\" " + readyName + L" " + quitName;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
      return;
    }
    process_.Reset(info.hProcess);
    dw::ScopedHandle thread(info.hThread);
    processId_ = info.dwProcessId;
    // Its modules are only all loaded once it runs its own code; bounded so a broken child fails
    // the test instead of hanging it.
    const HANDLE waits[] = {ready_.Get(), process_.Get()};
    running_ = WaitForMultipleObjects(2, waits, FALSE, 60000) == WAIT_OBJECT_0;
  }

  ~WaitingChild() {
    if (!process_) return;
    SetEvent(quit_.Get());
    if (WaitForSingleObject(process_.Get(), 30000) != WAIT_OBJECT_0) TerminateProcess(process_.Get(), 1);
  }
  WaitingChild(const WaitingChild&) = delete;
  WaitingChild& operator=(const WaitingChild&) = delete;

  bool Running() const { return running_; }
  DWORD ProcessId() const { return processId_; }

 private:
  dw::ScopedHandle ready_;
  dw::ScopedHandle quit_;
  dw::ScopedHandle process_;
  DWORD processId_ = 0;
  bool running_ = false;
};

}  // namespace dwtest
