// The service manager wrapper and the install and start-time routines, end to end against a real
// service that Wine's own sc.exe creates for each test (test_service.exe beside this program).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Handle.h"
#include "RunProcess.h"
#include "ServiceManager.h"
#include "Trace.h"

namespace {

// Runs the service manager class and the install and start routines against a real service and
// judges the outcome through separate system calls, so an error in the tested code cannot confirm
// itself. The fixture creates a stopped service with sc.exe under a new name for each test and
// removes it afterwards. Starting and stopping go on after the call has returned, so the tests
// poll for the expected state for at most this long. Trace lines gather in a global vector that is
// emptied before each test.
constexpr DWORD kStateBoundMs = 30000;

std::vector<std::wstring> g_traceLines;
void CollectTrace(const wchar_t* line) { g_traceLines.emplace_back(line); }

// The service's state as the manager reports it, read without the code under test; 0 when it
// cannot be read.
DWORD StateOf(const std::wstring& name) {
  dw::ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  dw::ScopedServiceHandle service(
      manager ? OpenServiceW(manager.Get(), name.c_str(), SERVICE_QUERY_STATUS) : nullptr);
  SERVICE_STATUS status{};
  // Real states start at 1, so 0 is free to mean that the service is missing or cannot be read.
  // The teardown waits for exactly this value to see the service gone.
  if (!service || !QueryServiceStatus(service.Get(), &status)) return 0;
  return status.dwCurrentState;
}

// Polls until the service reaches the state, for at most the bound.
bool WaitForState(const std::wstring& name, DWORD state) {
  const ULONGLONG deadline = GetTickCount64() + kStateBoundMs;
  for (;;) {
    // Checked before the deadline, so the state is read at least once, and once more after the
    // last sleep.
    if (StateOf(name) == state) return true;
    if (GetTickCount64() > deadline) return false;
    Sleep(50);
  }
}

template <typename Manager>
bool WaitForManagerState(Manager& manager, DWORD state) {
  const ULONGLONG deadline = GetTickCount64() + kStateBoundMs;
  for (;;) {
    // Asks the manager under test instead of the system, so this also exercises State on the
    // connection that is already open.
    if (manager.State() == state) return true;
    if (GetTickCount64() > deadline) return false;
    Sleep(50);
  }
}

// The stored configuration of the service, read without the code under test.
struct StoredConfig {
  // Stays false if the service cannot be opened or queried, so a test can tell default values from
  // stored ones.
  bool read = false;
  DWORD type = 0;
  DWORD startType = 0;
  DWORD errorControl = 0;
  std::wstring binaryPath;
};

StoredConfig ConfigOf(const std::wstring& name) {
  StoredConfig config;
  dw::ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  dw::ScopedServiceHandle service(
      manager ? OpenServiceW(manager.Get(), name.c_str(), SERVICE_QUERY_CONFIG) : nullptr);
  if (!service) return config;
  DWORD needed = 0;
  // This call is meant to fail; it only reports the number of bytes needed for the structure and
  // the strings behind it.
  QueryServiceConfigW(service.Get(), nullptr, 0, &needed);
  // At least one byte, so there is a buffer to point at even when the size query reported nothing.
  // The second query then fails and read stays false.
  std::vector<BYTE> buffer(needed ? needed : 1);
  auto* stored = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!QueryServiceConfigW(service.Get(), stored, needed, &needed)) return config;
  config.read = true;
  config.type = stored->dwServiceType;
  config.startType = stored->dwStartType;
  config.errorControl = stored->dwErrorControl;
  // Copied into a string because the pointer leads into the local buffer, which is gone after the
  // return.
  config.binaryPath = stored->lpBinaryPathName ? stored->lpBinaryPathName : L"";
  return config;
}

// Failure actions as QueryServiceConfig2W returns them (raw bytes; the pointers inside point
// into the same buffer). Empty with the last error set when they cannot be read.
std::vector<BYTE> FailureActionsOf(const std::wstring& name) {
  dw::ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  dw::ScopedServiceHandle service(
      manager ? OpenServiceW(manager.Get(), name.c_str(), SERVICE_QUERY_CONFIG) : nullptr);
  if (!service) return {};
  DWORD needed = 0;
  // The size query should fail with ERROR_INSUFFICIENT_BUFFER. Any other outcome means there is
  // nothing to fetch, and the caller looks at the last error to learn why.
  if (QueryServiceConfig2W(service.Get(), SERVICE_CONFIG_FAILURE_ACTIONS, nullptr, 0, &needed) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return {};
  }
  std::vector<BYTE> buffer(needed);
  if (!QueryServiceConfig2W(service.Get(), SERVICE_CONFIG_FAILURE_ACTIONS, buffer.data(), needed,
                            &needed)) {
    return {};
  }
  // The local vector is handed over without copying its bytes, so the pointers inside the
  // structure stay valid for the caller.
  return buffer;
}

bool SetOneFailureAction(const std::wstring& name, SC_ACTION_TYPE type) {
  dw::ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  dw::ScopedServiceHandle service(
      manager ? OpenServiceW(manager.Get(), name.c_str(), SERVICE_ALL_ACCESS) : nullptr);
  if (!service) return false;
  // One action with a delay of 1000 milliseconds and, below, a reset period of 60 seconds: values
  // that differ from what reconfiguring has to leave behind.
  SC_ACTION action{type, 1000};
  SERVICE_FAILURE_ACTIONSW actions{};
  actions.dwResetPeriod = 60;
  actions.cActions = 1;
  actions.lpsaActions = &action;
  return ChangeServiceConfig2W(service.Get(), SERVICE_CONFIG_FAILURE_ACTIONS, &actions) != FALSE;
}

class ServiceManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Counts over all tests of this run. Together with the process id it gives each test its own
    // service name, so a service left behind by one test does not block the next.
    static int sequence = 0;
    name_ = L"dwsvctest_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            std::to_wstring(++sequence);
    const std::wstring binary = dw::test::ProgramFolder() + L"test_service.exe";
    // Checked up front so that a missing service program shows up here and not later as a service
    // that fails to start.
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(binary.c_str()));
    // sc.exe expects the equals sign attached to binPath and a space before the value.
    const dw::test::ProcessResult created =
        dw::test::RunProcess(L"sc.exe create " + name_ + L" binPath= \"" + binary + L"\"");
    ASSERT_TRUE(created.started);
    ASSERT_EQ(0u, created.exitCode) << created.output;
    // Set only after sc.exe has succeeded. TearDown also runs after a failed SetUp and must not
    // try to delete a service that was not created.
    created_ = true;
    ASSERT_EQ(static_cast<DWORD>(SERVICE_STOPPED), StateOf(name_));
    // Cleared before the sink is installed, so the list holds only lines from the test body.
    g_traceLines.clear();
    dw::SetTraceSink(&CollectTrace);
  }

  void TearDown() override {
    dw::SetTraceSink(nullptr);
    if (!created_) return;
    // Stopped first, so that the entry goes at once instead of being marked for deletion.
    if (StateOf(name_) != SERVICE_STOPPED) {
      dw::ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
      dw::ScopedServiceHandle service(
          manager ? OpenServiceW(manager.Get(), name_.c_str(), SERVICE_STOP) : nullptr);
      SERVICE_STATUS status{};
      if (service) ControlService(service.Get(), SERVICE_CONTROL_STOP, &status);
      EXPECT_TRUE(WaitForState(name_, SERVICE_STOPPED));
    }
    const dw::test::ProcessResult deleted = dw::test::RunProcess(L"sc.exe delete " + name_);
    // Deletion can finish after sc.exe has returned, so the test ends only when the name can no
    // longer be opened.
    EXPECT_EQ(0u, deleted.exitCode) << deleted.output;
    // A stopped service whose process is still ending is only marked for deletion until it ends.
    EXPECT_TRUE(WaitForState(name_, 0));
  }

  // Starts the service without the code under test and waits until it runs.
  void StartDirectly() {
    dw::ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    dw::ScopedServiceHandle service(
        manager ? OpenServiceW(manager.Get(), name_.c_str(), SERVICE_START) : nullptr);
    ASSERT_TRUE(service);
    ASSERT_TRUE(StartServiceW(service.Get(), 0, nullptr));
    // Callers need a running service, and StartServiceW returns while it may still be starting.
    ASSERT_TRUE(WaitForState(name_, SERVICE_RUNNING));
  }

  std::wstring name_;
  bool created_ = false;
};

TEST_F(ServiceManagerTest, StartsAndStopsAServiceAndTracesConnectAndOpen) {
  dw::TServiceManager manager;
  ASSERT_TRUE(manager.Connect(L".", L"", SC_MANAGER_ALL_ACCESS));
  ASSERT_TRUE(manager.OpenServiceConnection(name_));
  EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), manager.State());

  ASSERT_TRUE(manager.Start());
  // The service has to be running before it is asked to stop, since one that is still starting may
  // refuse the control.
  ASSERT_TRUE(WaitForManagerState(manager, SERVICE_RUNNING));
  EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), StateOf(name_));

  ASSERT_TRUE(manager.Stop());
  ASSERT_TRUE(WaitForManagerState(manager, SERVICE_STOPPED));
  EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), StateOf(name_));

  // The whole list is compared, so it also shows that State, Start and Stop write no trace lines.
  // The access mask appears in decimal, and success appears as -1.
  const std::vector<std::wstring> expected = {
      L"-> Entering to TServiceManager.Connect function.",
      L"    Val: MachineName = .",
      L"    Val: DatabaseName = ",
      L"    Val: Access = " + std::to_wstring(SC_MANAGER_ALL_ACCESS),
      L"    Result = -1",
      L"<- Exiting from the TServiceManager.Connect function.",
      L"-> Entering to TServiceManager.OpenServiceConnection function.",
      L"    Val: ServiceName = " + name_,
      L"    Result = -1",
      L"<- Exiting from the TServiceManager.OpenServiceConnection function.",
  };
  EXPECT_EQ(expected, g_traceLines);
}

TEST_F(ServiceManagerTest, StartPassesArgumentsToTheService) {
  const std::wstring eventName = name_ + L"_arguments";
  // Created before the service starts, so the event already exists under its name when the service
  // receives that name as an argument.
  dw::ScopedHandle arrived(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
  ASSERT_TRUE(arrived);
  dw::TServiceManager manager;
  ASSERT_TRUE(manager.Connect(L".", L"", SC_MANAGER_ALL_ACCESS));
  ASSERT_TRUE(manager.OpenServiceConnection(name_));
  const std::wstring signal = L"signal=" + eventName;
  // The array holds a pointer into signal, so that string has to live until Start has returned.
  const wchar_t* arguments[] = {L"first", signal.c_str()};
  ASSERT_TRUE(manager.Start(2, arguments));
  // The event is signalled only if the service received its name, which makes the wait the proof
  // that the arguments arrived.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(arrived.Get(), kStateBoundMs));
  // Without this wait the second start could meet a service that is still starting, and the
  // expected error would not be certain.
  ASSERT_TRUE(WaitForState(name_, SERVICE_RUNNING));
  // A service that already runs refuses a second start.
  EXPECT_FALSE(manager.Start());
  EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING), GetLastError());
}

TEST_F(ServiceManagerTest, MissingServiceCannotBeOpenedOrControlled) {
  dw::TServiceManager manager;
  ASSERT_TRUE(manager.Connect(L".", L"", SC_MANAGER_ALL_ACCESS));
  const std::wstring missing = name_ + L"_missing";
  EXPECT_FALSE(manager.OpenServiceConnection(missing));
  // After the failed open there is no service to act on, so the calls that follow report failure
  // and State returns 0.
  EXPECT_FALSE(manager.Start());
  EXPECT_FALSE(manager.Stop());
  EXPECT_EQ(0u, manager.State());
  EXPECT_FALSE(manager.OpenUpStartRight());
  // The trace also holds the lines from Connect, so only the last four are taken. That they belong
  // to the failed open shows that the refused calls after it traced nothing.
  const std::vector<std::wstring> openLines(g_traceLines.end() - 4, g_traceLines.end());
  const std::vector<std::wstring> expected = {
      L"-> Entering to TServiceManager.OpenServiceConnection function.",
      L"    Val: ServiceName = " + missing,
      L"    Result = 0",
      L"<- Exiting from the TServiceManager.OpenServiceConnection function.",
  };
  EXPECT_EQ(expected, openLines);

  // The routines make their own connection, so a missing service has to come back as a plain false
  // from each of them.
  EXPECT_FALSE(dw::StopServiceIfRunning(missing));
  EXPECT_FALSE(dw::StartServiceAndOpenUp(missing));
  EXPECT_FALSE(dw::ReconfigureService(missing));
}

TEST_F(ServiceManagerTest, StopIfRunningStopsARunningServiceAndLeavesAStoppedOne) {
  // A service that is already stopped counts as success, so an installer can call this without
  // checking the state first.
  EXPECT_TRUE(dw::StopServiceIfRunning(name_));
  EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), StateOf(name_));

  StartDirectly();
  EXPECT_TRUE(dw::StopServiceIfRunning(name_));
  EXPECT_TRUE(WaitForState(name_, SERVICE_STOPPED));
}

TEST_F(ServiceManagerTest, StartAndOpenUpStartsAStoppedServiceAndAcceptsARunningOne) {
  EXPECT_TRUE(dw::StartServiceAndOpenUp(name_));
  // Success means that the start was accepted, not that the service is up, hence the wait before
  // the second call.
  EXPECT_TRUE(WaitForState(name_, SERVICE_RUNNING));
  // Already running: nothing is started, the start right is still opened up.
  EXPECT_TRUE(dw::StartServiceAndOpenUp(name_));
  EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), StateOf(name_));
}

TEST_F(ServiceManagerTest, ReconfigurationMakesAnInteractiveOwnProcessAndChangesNothingElse) {
  // Taken before the first change, so that the fields which must stay the same can be compared
  // with what sc.exe stored.
  const StoredConfig before = ConfigOf(name_);
  ASSERT_TRUE(before.read);
  ASSERT_EQ(static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS), before.type);

  // Twice: the second run finds the type already set and keeps the configuration.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    ASSERT_TRUE(dw::ReconfigureService(name_));
    const StoredConfig after = ConfigOf(name_);
    ASSERT_TRUE(after.read);
    // The interactive flag is added to the own-process type: 0x10 with 0x100 gives 0x110.
    EXPECT_EQ(static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS),
              after.type);
    EXPECT_EQ(before.startType, after.startType);
    EXPECT_EQ(before.errorControl, after.errorControl);
    EXPECT_EQ(before.binaryPath, after.binaryPath);
  }
}

TEST_F(ServiceManagerTest, ReconfigurationReplacesFailureActionsWithThreeImmediateRestarts) {
  // Stores a recognisable setting first, so the checks below prove a replacement: one action
  // becomes three, and the reset period goes from 60 to 0.
  ASSERT_TRUE(SetOneFailureAction(name_, SC_ACTION_NONE));
  ASSERT_TRUE(dw::ReconfigureService(name_));

  // The last error is read right after this call when the result is empty, so no other system call
  // belongs in between.
  const std::vector<BYTE> stored = FailureActionsOf(name_);
  // Wine 8 accepts failure actions but keeps none: it answers every query with this error.
  if (stored.empty() && GetLastError() == ERROR_INVALID_LEVEL) {
    GTEST_SKIP() << "this system keeps no failure actions";
  }
  ASSERT_FALSE(stored.empty()) << GetLastError();
  const auto* actions = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(stored.data());
  EXPECT_EQ(0u, actions->dwResetPeriod);
  // A missing text may come back as a null pointer or as an empty string; both mean that none is
  // set.
  EXPECT_TRUE(!actions->lpRebootMsg || !*actions->lpRebootMsg);
  EXPECT_TRUE(!actions->lpCommand || !*actions->lpCommand);
  // The count and the pointer are asserted, not just expected, because the loop below reads
  // through them.
  ASSERT_EQ(3u, actions->cActions);
  ASSERT_NE(nullptr, actions->lpsaActions);
  for (DWORD i = 0; i < actions->cActions; ++i) {
    EXPECT_EQ(SC_ACTION_RESTART, actions->lpsaActions[i].Type);
    // A delay of 0 is what makes each restart immediate.
    EXPECT_EQ(0u, actions->lpsaActions[i].Delay);
  }
}

// Runs the routines in sequence on one service, to show that the changed type and failure actions
// do not get in the way of normal use.
TEST_F(ServiceManagerTest, ReconfiguredServiceStillStartsAndStops) {
  ASSERT_TRUE(dw::ReconfigureService(name_));
  EXPECT_TRUE(dw::StartServiceAndOpenUp(name_));
  // StopServiceIfRunning acts on the state it finds, so the service has to be fully up before the
  // stop is requested.
  EXPECT_TRUE(WaitForState(name_, SERVICE_RUNNING));
  EXPECT_TRUE(dw::StopServiceIfRunning(name_));
  EXPECT_TRUE(WaitForState(name_, SERVICE_STOPPED));
}

}  // namespace
