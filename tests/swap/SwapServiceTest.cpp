// The real vtswap.exe restarting the real service (vthost.exe installed as vtDialWard from this
// folder): directly with "/r=", and as the service starts it for command 75 of a client, which
// names only the service the client is connected to. A stopped service stays stopped, and a
// service that stays stop-pending too long after the stop request (the probe service) is not
// started again.
#include <gtest/gtest.h>

#include <string>

#include "Handle.h"
#include "PipeClient.h"
#include "RunProcess.h"
#include "ScratchFolder.h"

namespace dwtest {
namespace {

using dw::test::ProgramFolder;
using dw::test::RunProcess;

constexpr wchar_t kService[] = L"vtDialWard";

struct ServiceStatus {
  DWORD state = 0;
  DWORD processId = 0;
};

ServiceStatus QueryService(const wchar_t* name = kService) {
  dw::ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  dw::ScopedServiceHandle service(manager ? OpenServiceW(manager.Get(), name, SERVICE_QUERY_STATUS) : nullptr);
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!service || !QueryServiceStatusEx(service.Get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                        sizeof(status), &needed)) {
    return {};
  }
  return {status.dwCurrentState, status.dwProcessId};
}

// Polls until the service runs in a process other than `previous`; that process (0 on time-out).
DWORD RunsAgainInAnotherProcess(DWORD previous, DWORD timeoutMs = 60000) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (GetTickCount64() < deadline) {
    const ServiceStatus now = QueryService();
    if (now.state == SERVICE_RUNNING && now.processId != 0 && now.processId != previous) return now.processId;
    Sleep(200);
  }
  return 0;
}

// Polls until the service has stopped: net.exe may return while it is still stop-pending.
bool StopsWithin(DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (QueryService().state != SERVICE_STOPPED) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(100);
  }
  return true;
}

bool MutexExists() { return dw::ScopedHandle(OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\vtdialward_service")).Valid(); }

std::wstring Quoted(const std::wstring& program) { return L"\"" + ProgramFolder() + program + L"\""; }

class SwapServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto install = RunProcess(Quoted(L"vthost.exe") + L" VTDIALWARD /install SILENT", 60000);
    ASSERT_EQ(install.exitCode, 0u) << install.output;
    first_ = RunsAgainInAnotherProcess(0);
    ASSERT_NE(first_, 0u);
  }
  void TearDown() override {
    RunProcess(L"net.exe stop vtDialWard", 60000);
    RunProcess(Quoted(L"vthost.exe") + L" /uninstall VTDIALWARD SILENT", 60000);
  }

  DWORD first_ = 0;
};

TEST_F(SwapServiceTest, TheRunningServiceIsStoppedAndStartedAgain) {
  // The switch and the name in any letter case.
  const auto run = RunProcess(Quoted(L"vtswap.exe") + L" /r=VTDIALWARD", 120000);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_NE(RunsAgainInAnotherProcess(first_), 0u);
  EXPECT_TRUE(MutexExists());
}

TEST_F(SwapServiceTest, AStoppedServiceIsLeftStopped) {
  RunProcess(L"net.exe stop vtDialWard", 60000);
  ASSERT_TRUE(StopsWithin(30000)) << "state " << QueryService().state;
  const auto run = RunProcess(Quoted(L"vtswap.exe") + L" /R=vtDialWard", 120000);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(QueryService().state, static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(SwapServiceTest, AClientRestartsOnlyTheServiceItIsConnectedTo) {
  PipeClient client;
  ASSERT_TRUE(client.Connect(L"SWAPTEST@u@x"));
  // Another service, or words that would be more arguments for the tool, are refused; the client
  // stays connected.
  for (const wchar_t* other : {L"vtSuite", L"Spooler", L"vtDialWard /RUNGUARD", L"vtDialWard\" /TEMP=C:\\"}) {
    EXPECT_EQ(client.Request(75, {other}), L"0");
  }
  EXPECT_EQ(client.Request(70), L"1");
  EXPECT_EQ(QueryService().processId, first_);

  // Its own service: the service starts the tool beside it, which restarts it.
  EXPECT_EQ(client.Request(75, {L"vtdialward"}), L"-1");
  EXPECT_FALSE(client.Request(70, {}, 5000));  // the handler ended after the reply
  EXPECT_NE(RunsAgainInAnotherProcess(first_), 0u);
}

// Polls until the named service is in `state`.
bool ReachesState(const wchar_t* name, DWORD state, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (GetTickCount64() < deadline) {
    if (QueryService(name).state == state) return true;
    Sleep(200);
  }
  return false;
}

// probe_service.exe installed as "dwSwapProbe" with its hold time, removed at the end.
class ProbeService {
 public:
  explicit ProbeService(DWORD holdMs) {
    manager_.Reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    const std::wstring command = Quoted(L"probe_service.exe") + L" " + std::to_wstring(holdMs);
    if (manager_) {
      service_.Reset(CreateServiceW(manager_.Get(), L"dwSwapProbe", L"dwSwapProbe", SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                    command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    }
  }
  ~ProbeService() {
    if (!service_) return;
    SERVICE_STATUS status{};
    ControlService(service_.Get(), SERVICE_CONTROL_STOP, &status);
    ReachesState(L"dwSwapProbe", SERVICE_STOPPED, 60000);
    DeleteService(service_.Get());
  }
  ProbeService(const ProbeService&) = delete;
  ProbeService& operator=(const ProbeService&) = delete;

  bool Start() { return service_ && StartServiceW(service_.Get(), 0, nullptr); }

 private:
  dw::ScopedServiceHandle manager_;
  dw::ScopedServiceHandle service_;
};

TEST(SwapProbeServiceTest, AServiceThatStaysStopPendingTooLongIsStoppedButNotStartedAgain) {
  const std::wstring starts = ProgramFolder() + L"probe_starts.txt";
  DeleteFileW(starts.c_str());
  ProbeService probe(15000);  // longer than the tool waits for the stop
  ASSERT_TRUE(probe.Start());
  ASSERT_TRUE(ReachesState(L"dwSwapProbe", SERVICE_RUNNING, 30000));

  const auto run = RunProcess(Quoted(L"vtswap.exe") + L" /R=dwSwapProbe", 120000);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(ReachesState(L"dwSwapProbe", SERVICE_STOPPED, 30000));
  EXPECT_EQ(ReadBytes(starts), "start\n");
  EXPECT_EQ(QueryService(L"dwSwapProbe").state, static_cast<DWORD>(SERVICE_STOPPED));
}

}  // namespace
}  // namespace dwtest
