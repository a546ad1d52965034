// Shared by the queue's hostile tests: the suite's folder, processes started and watched, and the
// actor's report.
#pragma once

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "Handle.h"
#include "RemoteLibrary.h"
#include "RunProcess.h"

namespace hostile {

constexpr DWORD kLimitMs = 60000;
constexpr DWORD kActorNormalExit = 3;
constexpr DWORD kAttackerNormalExit = 3;
constexpr long long kDialDenied = 635;

// The suite (core.dll, vthook.dll, vtinject.exe) lies in a folder of its own below the test's.
inline std::wstring SuiteFolder() { return dw::test::ProgramFolder() + L"suite\\"; }

inline std::wstring Quoted(const std::wstring& program) { return L"\"" + dw::test::ProgramFolder() + program + L"\""; }

// A name no other run uses.
inline std::wstring UniqueName(const wchar_t* stem) {
  static LONG counter = 0;
  return std::wstring(L"dw_hostile_") + stem + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(InterlockedIncrement(&counter));
}

// A process started by this test with its output in a file, ended at scope exit if still alive.
class Started {
 public:
  explicit Started(std::wstring commandLine) {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    outputPath_ = std::wstring(folder) + UniqueName(L"out") + L".txt";
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    const dw::ScopedFileHandle output(CreateFileW(outputPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                  &inheritable, CREATE_ALWAYS, 0, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output.Get();
    startup.hStdError = output.Get();
    PROCESS_INFORMATION information{};
    if (output && CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &startup, &information)) {
      const dw::ScopedHandle thread(information.hThread);
      process_.Reset(information.hProcess);
      id_ = information.dwProcessId;
    }
  }
  ~Started() {
    if (Running()) TerminateProcess(process_.Get(), 1);
    if (process_) WaitForSingleObject(process_.Get(), 10000);
    DeleteFileW(outputPath_.c_str());
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  DWORD Id() const { return id_; }
  HANDLE Process() const { return process_.Get(); }
  bool Running() const { return process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT; }
  // Exit code once ended within `limitMs`; STILL_ACTIVE otherwise.
  DWORD ExitCode(DWORD limitMs = kLimitMs) const {
    DWORD code = STILL_ACTIVE;
    if (process_ && WaitForSingleObject(process_.Get(), limitMs) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process_.Get(), &code);
    }
    return code;
  }
  void End() const {
    if (Running()) TerminateProcess(process_.Get(), 1);
    WaitForSingleObject(process_.Get(), 10000);
  }
  std::string Output() const {
    std::ifstream file(outputPath_.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // The number printed after `key` ("<key> <number>" lines); -1 when none was printed.
  long long Printed(const std::string& key) const {
    const std::string output = Output();
    size_t at = 0;
    while ((at = output.find(key + " ", at)) != std::string::npos) {
      if (at == 0 || output[at - 1] == '\n') return std::atoll(output.c_str() + at + key.size() + 1);
      ++at;
    }
    return -1;
  }

 private:
  std::wstring outputPath_;
  dw::ScopedHandle process_;
  DWORD id_ = 0;
};

inline std::wstring Actor(const std::wstring& arguments) { return Quoted(L"interception_actor.exe") + L" " + arguments; }
inline std::wstring Attacker(const std::wstring& arguments) { return Quoted(L"queue_attacker.exe") + L" " + arguments; }

// The hook library's module in `process`, or null.
inline HMODULE HookModule(HANDLE process) {
  HMODULE modules[512];
  DWORD needed = 0;
  if (!EnumProcessModules(process, modules, sizeof(modules), &needed)) return nullptr;
  const std::wstring wanted = SuiteFolder() + L"vthook.dll";
  for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 512; ++i) {
    wchar_t name[MAX_PATH * 2];
    if (GetModuleFileNameExW(process, modules[i], name, MAX_PATH * 2) != 0 && lstrcmpiW(name, wanted.c_str()) == 0) {
      return modules[i];
    }
  }
  return nullptr;
}

// What any program of the hooked process's user can read: the queue name its library was handed.
inline std::wstring HandedQueueName(DWORD processId) {
  const dw::ScopedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
  dw::inject::InjectorData data{};
  if (!process || !dw::inject::ReadInjectorData(process.Get(), HookModule(process.Get()), data) || data.written == 0) {
    return {};
  }
  data.queueName[dw::inject::kQueueNameCapacity - 1] = L'\0';
  return data.queueName;
}

}  // namespace hostile
