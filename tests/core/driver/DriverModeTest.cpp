// core.dll's driver mode end to end in a 64-bit prefix: the library loaded by name as a host loads
// it, the real notifier service, real programs started and refused, and Wine's sc.exe looking on.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "CoreApi.h"
#include "Handle.h"
#include "OnExecEventName.h"
#include "OsUnit.h"
#include "RunProcess.h"

namespace {

using dw::ScopedHandle;
using dw::test::ProgramFolder;
using dw::test::RunProcess;

constexpr wchar_t kRefusedProgram[] = L"dw_drv_refused.exe";
constexpr wchar_t kAllowedProgram[] = L"dw_drv_allowed.exe";
constexpr DWORD kExitWhenReleased = 42;
// "Ends within about a second": the notifier's poll, the watcher's delay and a Wine process start,
// with room for a loaded machine.
constexpr DWORD kRefusalBoundMs = 5000;
constexpr DWORD kConditionBoundMs = 15000;

std::wstring Lower(std::wstring text) {
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// What the on-execute callback saw; the callback runs on the watcher thread.
struct CallbackLog {
  std::mutex lock;
  std::vector<std::wstring> paths;
  std::atomic<bool> slowCallbackEntered{false};
  std::atomic<bool> slowCallbackFinished{false};
  std::atomic<bool> slowOnAllowed{false};

  bool Saw(const std::wstring& path) {
    const std::lock_guard<std::mutex> guard(lock);
    for (const std::wstring& seen : paths) {
      if (seen == path) return true;
    }
    return false;
  }
  size_t Count() {
    const std::lock_guard<std::mutex> guard(lock);
    return paths.size();
  }
};
CallbackLog callbackLog;

int32_t WINAPI RefuseOneProgram(const wchar_t* path) {
  const std::wstring program = path == nullptr ? std::wstring{} : std::wstring(path);
  {
    const std::lock_guard<std::mutex> guard(callbackLog.lock);
    callbackLog.paths.push_back(program);
  }
  if (callbackLog.slowOnAllowed && EndsWith(program, std::wstring(L"\\") + kAllowedProgram)) {
    // Holds the watcher in a callback, as a host showing an alert would.
    callbackLog.slowCallbackEntered = true;
    Sleep(1000);
    callbackLog.slowCallbackFinished = true;
  }
  return EndsWith(program, std::wstring(L"\\") + kRefusedProgram) ? 0 : 1;
}

template <typename Condition>
bool PollFor(Condition condition, DWORD boundMs = kConditionBoundMs) {
  const ULONGLONG end = GetTickCount64() + boundMs;
  while (!condition()) {
    if (GetTickCount64() > end) return false;
    Sleep(20);
  }
  return true;
}

// A started target program with the event that lets it end by itself.
struct Target {
  ScopedHandle process;
  ULONGLONG startedAt = 0;
};

Target StartTarget(const std::wstring& fileName, const std::wstring& releaseName) {
  Target target;
  std::wstring commandLine = L"\"" + ProgramFolder() + fileName + L"\" " + releaseName;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                     &startup, &info)) {
    target.process.Reset(info.hProcess);
    CloseHandle(info.hThread);
    target.startedAt = GetTickCount64();
  }
  return target;
}

DWORD ExitCode(HANDLE process) {
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process, &code);
  return code;
}

bool ServiceExists() {
  const dw::ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const dw::ScopedServiceHandle service(OpenServiceW(manager.Get(), dw::kOnExecServiceName, SERVICE_QUERY_STATUS));
  return service.Valid();
}

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

class DriverMode : public ::testing::Test {
 protected:
  void SetUp() override {
    // By name, as hosts do: the copy beside this program.
    core_.Reset(LoadLibraryW(L"core.dll"));
    ASSERT_TRUE(core_.Valid()) << GetLastError();
    startIDS_ = Export<dw::core::StartIDSFn>(core_.Get(), "StartIDS");
    stopIDS_ = Export<dw::core::StopIDSFn>(core_.Get(), "StopIDS");
    const auto registerOnExec = Export<dw::core::RegisterOnExecCallbackFn>(core_.Get(), "RegisterOnExecCallback");
    ASSERT_NE(startIDS_, nullptr);
    ASSERT_NE(stopIDS_, nullptr);
    ASSERT_NE(registerOnExec, nullptr);
    ASSERT_TRUE(dw::IsWow64()) << "driver mode needs a 32-bit program on 64-bit Windows (a win64 prefix)";
    ASSERT_FALSE(ServiceExists()) << "a \"vtexec\" service is left from an earlier run";
    {
      const std::lock_guard<std::mutex> guard(callbackLog.lock);
      callbackLog.paths.clear();
    }
    callbackLog.slowOnAllowed = false;
    callbackLog.slowCallbackEntered = false;
    callbackLog.slowCallbackFinished = false;
    releaseName_ = L"dw_drv_release_" + std::to_wstring(GetCurrentProcessId());
    release_.Reset(CreateEventW(nullptr, TRUE, FALSE, releaseName_.c_str()));
    ASSERT_TRUE(release_.Valid());
    registerOnExec(&RefuseOneProgram);
  }

  void TearDown() override {
    SetEvent(release_.Get());
    // Hosts stop interception before they unload the library.
    if (stopIDS_ != nullptr) stopIDS_();
    core_.Reset();
    // The next test starts from no service; the manager removes it once its process has ended.
    EXPECT_TRUE(PollFor([] { return !ServiceExists(); }));
  }

  dw::ScopedModule core_;
  dw::core::StartIDSFn startIDS_ = nullptr;
  dw::core::StopIDSFn stopIDS_ = nullptr;
  std::wstring releaseName_;
  ScopedHandle release_;
};

TEST_F(DriverMode, RefusedProgramEndsWithinTheBoundAndOthersRun) {
  ASSERT_EQ(startIDS_(), 1);
  // The notifier runs as the service, seen from outside by Wine's own service tool.
  const dw::test::ProcessResult query = RunProcess(L"sc.exe query vtexec");
  EXPECT_EQ(query.exitCode, 0u) << query.output;
  EXPECT_NE(query.output.find("RUNNING"), std::string::npos) << query.output;

  Target allowed = StartTarget(kAllowedProgram, releaseName_);
  Target refused = StartTarget(kRefusedProgram, releaseName_);
  ASSERT_TRUE(allowed.process.Valid());
  ASSERT_TRUE(refused.process.Valid());

  EXPECT_EQ(WaitForSingleObject(refused.process.Get(), kRefusalBoundMs), WAIT_OBJECT_0)
      << "the refused program still runs " << kRefusalBoundMs << " ms after its start";
  EXPECT_EQ(ExitCode(refused.process.Get()), 0u);

  // The callback is asked with the lower-cased full path of each program.
  const std::wstring allowedPath = Lower(ProgramFolder() + kAllowedProgram);
  EXPECT_TRUE(callbackLog.Saw(Lower(ProgramFolder() + kRefusedProgram)));
  ASSERT_TRUE(PollFor([&] { return callbackLog.Saw(allowedPath); }));
  SetEvent(release_.Get());
  ASSERT_EQ(WaitForSingleObject(allowed.process.Get(), kConditionBoundMs), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCode(allowed.process.Get()), kExitWhenReleased) << "the allowed program was ended";
}

// The host makes the event before the notifier runs: manual reset (a wait cannot use a signal up)
// and open only to SYSTEM, the Administrators and the host's account; nobody else may even wait.
TEST_F(DriverMode, OnlyTheSuitesAccountsMayUseTheNotifierEvent) {
  ASSERT_EQ(startIDS_(), 1);
  constexpr DWORD kEventQueryState = 0x0001;  // not in every SDK's headers
  const ScopedHandle event(OpenEventW(READ_CONTROL | SYNCHRONIZE | kEventQueryState, FALSE, dw::kOnExecEventNames[0]));
  ASSERT_TRUE(event.Valid()) << "no global event: " << GetLastError();

  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  ASSERT_EQ(GetSecurityInfo(event.Get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &raw),
            static_cast<DWORD>(ERROR_SUCCESS));
  const dw::ScopedLocalMemory descriptor(raw);
  ASSERT_NE(dacl, nullptr);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(raw, &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "entries inherited from above could widen the list";

  BYTE system[SECURITY_MAX_SID_SIZE], admins[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(system);
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size));
  size = sizeof(admins);
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size));
  dw::ScopedHandle token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()));
  BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
  ASSERT_TRUE(GetTokenInformation(token.Get(), TokenUser, user, sizeof(user), &size));
  PSID self = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;

  int suiteEntries = 0;
  for (WORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if (EqualSid(sid, system) || EqualSid(sid, admins) || EqualSid(sid, self)) {
      ++suiteEntries;
    } else {
      ADD_FAILURE() << "an entry for another account (Everyone, Users or anybody else)";
    }
  }
  EXPECT_GE(suiteEntries, 2);

  // Manual reset: the notifier's signal stays set for the watcher whoever else waits.
  using NtQueryEventFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<NtQueryEventFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryEvent")));
  ASSERT_NE(query, nullptr);
  LONG information[2] = {-1, -1};  // event type, state
  ULONG returned = 0;
  ASSERT_GE(query(event.Get(), 0, information, sizeof(information), &returned), 0);
  EXPECT_EQ(information[0], 0) << "not a manual-reset (notification) event";
}

TEST_F(DriverMode, StopWaitsForTheWatcherAndLeavesNoService) {
  callbackLog.slowOnAllowed = true;
  ASSERT_EQ(startIDS_(), 1);
  Target allowed = StartTarget(kAllowedProgram, releaseName_);
  ASSERT_TRUE(allowed.process.Valid());
  ASSERT_TRUE(PollFor([] { return callbackLog.slowCallbackEntered.load(); }));

  EXPECT_EQ(stopIDS_(), 1);
  EXPECT_TRUE(callbackLog.slowCallbackFinished) << "stop returned while the watcher was still in a callback";
  const size_t askedBeforeStop = callbackLog.Count();

  // Gone for other programs as well as for this one.
  EXPECT_TRUE(PollFor([] { return RunProcess(L"sc.exe query vtexec").exitCode != 0; }));
  EXPECT_FALSE(ServiceExists());

  // With the watcher gone, a refused program runs to its end.
  Target refused = StartTarget(kRefusedProgram, releaseName_);
  ASSERT_TRUE(refused.process.Valid());
  SetEvent(release_.Get());
  ASSERT_EQ(WaitForSingleObject(refused.process.Get(), kConditionBoundMs), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCode(refused.process.Get()), kExitWhenReleased);
  EXPECT_EQ(callbackLog.Count(), askedBeforeStop);
}

// Runs from a copy of this program in a folder without vtexec.exe.
TEST_F(DriverMode, WithoutTheNotifierStartSucceedsAndNothingIsEnded) {
  ASSERT_EQ(GetFileAttributesW((ProgramFolder() + dw::kOnExecNotifierFile).c_str()), INVALID_FILE_ATTRIBUTES)
      << "this test belongs to the copy without the notifier";
  ASSERT_EQ(startIDS_(), 1);
  Target refused = StartTarget(kRefusedProgram, releaseName_);
  ASSERT_TRUE(refused.process.Valid());
  // Longer than a refusal takes when the notifier runs.
  EXPECT_EQ(WaitForSingleObject(refused.process.Get(), kRefusalBoundMs), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(release_.Get());
  ASSERT_EQ(WaitForSingleObject(refused.process.Get(), kConditionBoundMs), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCode(refused.process.Get()), kExitWhenReleased);
  EXPECT_EQ(callbackLog.Count(), 0u);
  EXPECT_EQ(stopIDS_(), 1);
}

}  // namespace
