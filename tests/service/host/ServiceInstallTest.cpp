// The real service: installed by the program's own command line, started by Wine's service
// manager, queried with Wine's sc.exe, paused and continued, stopped with Wine's net.exe, and
// removed again.
#include <gtest/gtest.h>

#include <string>

#include "Handle.h"
#include "PipeClient.h"
#include "RunProcess.h"

namespace dwtest {
namespace {

using dw::test::RunProcess;

std::wstring Program() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"vthost.exe";
}

std::string Query(const wchar_t* service) { return RunProcess(std::wstring(L"sc.exe query ") + service).output; }

// Polls `sc query` until the state is reached (the manager reports it once the handler set it).
bool ReachesState(const char* state, DWORD timeoutMs = 20000) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (GetTickCount64() < deadline) {
    if (Query(L"vtDialWard").find(state) != std::string::npos) return true;
    Sleep(200);
  }
  return false;
}

// Wine's sc.exe and net.exe know no pause or continue; the test sends those controls through the
// service control manager itself.
bool SendControl(DWORD control) {
  dw::ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  dw::ScopedServiceHandle service(manager ? OpenServiceW(manager.Get(), L"vtDialWard", SERVICE_PAUSE_CONTINUE) : nullptr);
  SERVICE_STATUS status{};
  return service && ControlService(service.Get(), control, &status);
}

bool MutexExists() { return dw::ScopedHandle(OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\vtdialward_service")).Valid(); }

class ServiceInstallTest : public ::testing::Test {
 protected:
  void TearDown() override {
    RunProcess(L"net.exe stop vtDialWard");
    RunProcess(L"\"" + Program() + L"\" /uninstall VTDIALWARD SILENT");
  }
};

TEST_F(ServiceInstallTest, InstallWithoutAKnownKeyDoesNothing) {
  const auto run = RunProcess(L"\"" + Program() + L"\" /install SILENT");
  EXPECT_EQ(run.exitCode, 0u);
  for (const wchar_t* service : {L"vtDialWard", L"vtSuite", L"vtfree", L"vtCmd", L"Orvolo"}) {
    EXPECT_EQ(Query(service).find("RUNNING"), std::string::npos);
    EXPECT_EQ(Query(service).find("STOPPED"), std::string::npos);
  }
}

TEST_F(ServiceInstallTest, TheDialWardEditionInstallsStartsPausesAndStops) {
  // A program waiting for the service made the activation event first.
  dw::ScopedHandle activated(CreateEventW(nullptr, TRUE, FALSE, L"Global\\vtdialward_service_activated"));
  ASSERT_TRUE(activated);
  // Key and switch in either order and any letter case.
  const auto install = RunProcess(L"\"" + Program() + L"\" vTdIaLwArD /INSTALL silent", 60000);
  ASSERT_EQ(install.exitCode, 0u) << install.output;
  ASSERT_EQ(WaitForSingleObject(activated.Get(), 20000), WAIT_OBJECT_0);
  EXPECT_TRUE(ReachesState("RUNNING"));
  EXPECT_TRUE(MutexExists());
  EXPECT_EQ(Query(L"vtSuite").find("RUNNING"), std::string::npos);  // only the edition asked for

  const std::string entry = RunProcess(L"reg.exe query HKLM\\SYSTEM\\CurrentControlSet\\Services\\vtDialWard").output;
  const std::wstring program = Program();
  EXPECT_NE(entry.find("\"" + std::string(program.begin(), program.end()) + "\""), std::string::npos) << entry;
  EXPECT_NE(entry.find("Scans the PC for unwanted software"), std::string::npos) << entry;

  PipeClient client;
  ASSERT_TRUE(client.Connect(L"INSTALLTEST@u@x"));
  EXPECT_EQ(client.Request(70), L"1");

  // Paused: requests wait until the service continues.
  ASSERT_TRUE(SendControl(SERVICE_CONTROL_PAUSE));
  ASSERT_TRUE(ReachesState("PAUSED"));
  ASSERT_TRUE(client.SendPart(70, 1, 1, L""));
  EXPECT_FALSE(client.ReadReply(1000));
  ASSERT_TRUE(SendControl(SERVICE_CONTROL_CONTINUE));
  ASSERT_TRUE(ReachesState("RUNNING"));
  EXPECT_EQ(client.ReadReply(10000), L"1");

  // Stopped: clients are closed, the mutex goes with the process.
  RunProcess(L"net.exe stop vtDialWard", 60000);
  EXPECT_TRUE(ReachesState("STOPPED"));
  EXPECT_FALSE(client.Request(70, {}, 2000));
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = !MutexExists();
    if (!gone) Sleep(100);
  }
  EXPECT_TRUE(gone);

  const auto uninstall = RunProcess(L"\"" + Program() + L"\" /uninstall vtdialward SILENT", 60000);
  EXPECT_EQ(uninstall.exitCode, 0u) << uninstall.output;
  EXPECT_EQ(Query(L"vtDialWard").find("STATE"), std::string::npos);
}

}  // namespace
}  // namespace dwtest
