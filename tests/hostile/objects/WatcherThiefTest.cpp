// Thieves of the driver-mode watcher's signal, against the real core.dll and notifier service in a
// 64-bit prefix (driver mode is the 32-bit core's on 64-bit Windows). This program is the host, in
// the suite's folder with core.dll and vtexec.exe, as the guard would be; the thief and the
// started programs lie in a folder of their own. One thief waits on "vt_onexec_event" in a loop
// on four threads once the host made it (on Windows an account other than the host's, SYSTEM's or
// an administrator's could not even open it; here every program is one administrator, and a wait
// still takes nothing away), another made the name first as an auto-reset event and waits on it.
// Either way every program start is still reported to the on-execute callback, one report per
// start, and a refused program is still ended.
#include <gtest/gtest.h>
#include <windows.h>

#include <mutex>
#include <string>

#include "CoreApi.h"
#include "Handle.h"
#include "OnExecEventName.h"
#include "OsUnit.h"
#include "Polling.h"
#include "RunProcess.h"

namespace {

using dw::ScopedHandle;

constexpr wchar_t kAllowedProgram[] = L"objects_allowed.exe";
constexpr wchar_t kRefusedProgram[] = L"objects_refused.exe";
constexpr DWORD kReportBoundMs = 8000;
constexpr int kStarts = 5;

// The folder of the thief and the started programs: the one above the suite's.
std::wstring AttackerFolder() {
  std::wstring folder = dw::test::ProgramFolder();
  folder.pop_back();
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::wstring Lower(std::wstring text) {
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

struct Reports {
  std::mutex lock;
  int allowed = 0;
  int refused = 0;
};
Reports reports;

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int32_t WINAPI OnExecute(const wchar_t* path) {
  const std::wstring program = path ? Lower(path) : std::wstring{};
  const std::lock_guard<std::mutex> guard(reports.lock);
  if (EndsWith(program, Lower(std::wstring(L"\\") + kAllowedProgram))) ++reports.allowed;
  if (EndsWith(program, Lower(std::wstring(L"\\") + kRefusedProgram))) {
    ++reports.refused;
    return 0;
  }
  return 1;
}

int Allowed() {
  const std::lock_guard<std::mutex> guard(reports.lock);
  return reports.allowed;
}

ScopedHandle Start(const std::wstring& commandLine) {
  std::wstring line = commandLine;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &info)) {
    return {};
  }
  CloseHandle(info.hThread);
  return ScopedHandle(info.hProcess);
}

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

bool ServiceExists() {
  const dw::ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  return dw::ScopedServiceHandle(OpenServiceW(manager.Get(), dw::kOnExecServiceName, SERVICE_QUERY_STATUS)).Valid();
}

class WatcherThief : public ::testing::TestWithParam<const wchar_t*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dw::IsWow64()) << "driver mode needs a 32-bit program on 64-bit Windows (a win64 prefix)";
    ASSERT_FALSE(ServiceExists()) << "a \"vtexec\" service is left from an earlier run";
    core_.Reset(LoadLibraryW(L"core.dll"));
    ASSERT_TRUE(core_.Valid()) << GetLastError();
    startIDS_ = Export<dw::core::StartIDSFn>(core_.Get(), "StartIDS");
    stopIDS_ = Export<dw::core::StopIDSFn>(core_.Get(), "StopIDS");
    const auto registerOnExec = Export<dw::core::RegisterOnExecCallbackFn>(core_.Get(), "RegisterOnExecCallback");
    ASSERT_TRUE(startIDS_ && stopIDS_ && registerOnExec);
    registerOnExec(&OnExecute);
    {
      const std::lock_guard<std::mutex> guard(reports.lock);
      reports.allowed = reports.refused = 0;
    }
    releaseName_ = L"dwobjects_release_" + std::to_wstring(GetCurrentProcessId());
    release_.Reset(CreateEventW(nullptr, TRUE, FALSE, releaseName_.c_str()));
    readyName_ = L"dwobjects_thief_ready_" + std::to_wstring(GetCurrentProcessId());
    ready_.Reset(CreateEventW(nullptr, TRUE, FALSE, readyName_.c_str()));
    ASSERT_TRUE(release_ && ready_);
  }

  void TearDown() override {
    SetEvent(release_.Get());
    if (thief_) {
      TerminateProcess(thief_.Get(), 0);
      WaitForSingleObject(thief_.Get(), 10000);
    }
    if (stopIDS_) stopIDS_();
    core_.Reset();
    EXPECT_TRUE(dwtest::WaitFor([] { return !ServiceExists(); }, 15000));
  }

  void StartThief(const wchar_t* mode) {
    thief_ = Start(L"\"" + AttackerFolder() + L"onexec_thief.exe\" " + mode + L" " + readyName_);
    ASSERT_TRUE(thief_);
    const HANDLE either[] = {ready_.Get(), thief_.Get()};
    ASSERT_EQ(WaitForMultipleObjects(2, either, FALSE, 30000), WAIT_OBJECT_0) << "the thief did not get in place";
  }

  ScopedHandle StartTarget(const wchar_t* program) {
    return Start(L"\"" + AttackerFolder() + program + L"\" " + releaseName_);
  }

  dw::ScopedModule core_;
  dw::core::StartIDSFn startIDS_ = nullptr;
  dw::core::StopIDSFn stopIDS_ = nullptr;
  std::wstring releaseName_, readyName_;
  ScopedHandle release_, ready_, thief_;
};

TEST_P(WatcherThief, EveryProgramStartIsStillReportedAndARefusedOneEnded) {
  const std::wstring mode = GetParam();
  // The squatter is there before interception starts; the waiter comes once the event exists.
  if (mode == L"squat") StartThief(L"squat");
  ASSERT_EQ(startIDS_(), 1);
  if (mode == L"wait") StartThief(L"wait");

  for (int i = 1; i <= kStarts; ++i) {
    ScopedHandle target = StartTarget(kAllowedProgram);
    ASSERT_TRUE(target);
    EXPECT_TRUE(dwtest::WaitFor([i] { return Allowed() >= i; }, kReportBoundMs))
        << "start " << i << " of " << kStarts << " was not reported";
  }
  EXPECT_EQ(Allowed(), kStarts) << "not one report per start";

  const ScopedHandle refused = StartTarget(kRefusedProgram);
  ASSERT_TRUE(refused);
  ASSERT_EQ(WaitForSingleObject(refused.Get(), kReportBoundMs), WAIT_OBJECT_0) << "the refused program still runs";
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(refused.Get(), &code);
  EXPECT_EQ(code, 0u) << "the refused program was not ended by the watcher";
  EXPECT_EQ(WaitForSingleObject(thief_.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the thief gave up early";
}

INSTANTIATE_TEST_SUITE_P(Thieves, WatcherThief, ::testing::Values(L"wait", L"squat"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                           return std::wstring(info.param) == L"wait" ? "WaitsOnTheEvent" : "MadeTheEventFirst";
                         });

}  // namespace
