// A squatter holds the service's mutex "Global\vtdialward_service" while the service restarts
// itself after an update: a client's command 75 makes the service start the replacement tool
// vtswap.exe from the suite's folder, which stops the service and starts it again. The tool used to
// wait for that mutex to come free and gave up when somebody else held it, leaving the service (and
// protection) off. Now the service runs again within a bound, in a new process, and serves clients,
// whether the squatter took the mutex as the old service let go of it or made it before the service
// ever started. The squatter is a thread of this test program, which runs from a folder of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "Handle.h"
#include "PipeClient.h"
#include "Polling.h"
#include "RunProcess.h"

namespace {

using dw::ScopedHandle;
using dw::test::RunProcess;

constexpr wchar_t kMutexName[] = L"Global\\vtdialward_service";
// The tool's stop and start bounds are some twenty seconds; the service manager's start of a
// process under Wine takes a few more.
constexpr DWORD kRestartBoundMs = 60000;

std::wstring SuiteProgram() { return dw::test::ProgramFolder() + L"suite\\vthost.exe"; }

struct ServiceStatus {
  DWORD state = 0;
  DWORD processId = 0;
};

ServiceStatus QueryService() {
  const dw::ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const dw::ScopedServiceHandle service(manager ? OpenServiceW(manager.Get(), L"vtDialWard", SERVICE_QUERY_STATUS)
                                                : nullptr);
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!service || !QueryServiceStatusEx(service.Get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                        sizeof(status), &needed)) {
    return {};
  }
  return {status.dwCurrentState, status.dwProcessId};
}

enum class Squat { TakesItAtTheStop, MadeItBefore };

// Owns the mutex on a thread of its own (a mutex belongs to the thread that took it) until it is
// told to let go.
class MutexSquatter {
 public:
  explicit MutexSquatter(Squat how) : quit_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = std::thread([this, how] { Hold(how); });
  }
  ~MutexSquatter() {
    SetEvent(quit_.Get());
    thread_.join();
  }
  MutexSquatter(const MutexSquatter&) = delete;
  MutexSquatter& operator=(const MutexSquatter&) = delete;

  bool Holds() const { return held_; }

 private:
  void Hold(Squat how) {
    ScopedHandle mutex;
    if (how == Squat::MadeItBefore) {
      mutex.Reset(CreateMutexW(nullptr, TRUE, kMutexName));
      held_ = mutex && GetLastError() != ERROR_ALREADY_EXISTS;
    } else {
      // Opened as any program may open it, then waited on until the service lets go.
      while (!mutex && WaitForSingleObject(quit_.Get(), 20) == WAIT_TIMEOUT) {
        mutex.Reset(OpenMutexW(SYNCHRONIZE, FALSE, kMutexName));
      }
      if (mutex) {
        const HANDLE both[] = {mutex.Get(), quit_.Get()};
        const DWORD woke = WaitForMultipleObjects(2, both, FALSE, INFINITE);
        held_ = woke == WAIT_OBJECT_0 || woke == WAIT_ABANDONED_0;
      }
    }
    WaitForSingleObject(quit_.Get(), INFINITE);
    if (held_) ReleaseMutex(mutex.Get());
  }

  ScopedHandle quit_;
  std::atomic<bool> held_{false};
  std::thread thread_;
};

class SwapRestartSquat : public ::testing::TestWithParam<Squat> {
 protected:
  void SetUp() override { ASSERT_EQ(QueryService().state, 0u) << "a vtDialWard service is left from an earlier run"; }
  void TearDown() override {
    RunProcess(L"net.exe stop vtDialWard", 60000);
    RunProcess(L"\"" + SuiteProgram() + L"\" /uninstall vtdialward SILENT", 60000);
    dwtest::WaitFor([] { return QueryService().state == 0; }, 30000);
  }
};

TEST_P(SwapRestartSquat, TheServiceRunsAgainAfterAnUpdateRestart) {
  std::optional<MutexSquatter> squatter;
  if (GetParam() == Squat::MadeItBefore) {
    squatter.emplace(Squat::MadeItBefore);
    ASSERT_TRUE(dwtest::WaitFor([&] { return squatter->Holds(); }, 10000));
  }
  const auto install = RunProcess(L"\"" + SuiteProgram() + L"\" /install vtdialward SILENT", 60000);
  ASSERT_EQ(install.exitCode, 0u) << install.output;
  ServiceStatus first;
  ASSERT_TRUE(dwtest::WaitFor([&] { return (first = QueryService()).state == SERVICE_RUNNING; }, kRestartBoundMs));
  if (GetParam() == Squat::TakesItAtTheStop) squatter.emplace(Squat::TakesItAtTheStop);

  // The restart as an update asks for it: the service starts the tool, which restarts it.
  dwtest::PipeClient updater;
  ASSERT_TRUE(updater.Connect(L"SWAPSQUAT@u@updater"));
  EXPECT_EQ(updater.Request(75, {L"vtdialward"}), L"-1");
  EXPECT_TRUE(dwtest::WaitFor([&] { return squatter->Holds(); }, kRestartBoundMs))
      << "the squatter never held the mutex: the restart was not attacked";

  ServiceStatus again;
  EXPECT_TRUE(dwtest::WaitFor(
      [&] {
        again = QueryService();
        return again.state == SERVICE_RUNNING && again.processId != 0 && again.processId != first.processId;
      },
      kRestartBoundMs))
      << "the service stayed off after the restart (state " << QueryService().state << ")";
  EXPECT_TRUE(squatter->Holds()) << "the squatter held the mutex all through the restart";

  // The new service serves clients.
  dwtest::PipeClient client;
  ASSERT_TRUE(client.Connect(L"SWAPSQUAT@u@client"));
  EXPECT_EQ(client.Request(70), L"1");

  // And stops cleanly.
  RunProcess(L"net.exe stop vtDialWard", 60000);
  EXPECT_TRUE(dwtest::WaitFor([] { return QueryService().state == SERVICE_STOPPED; }, 30000)) << "no clean stop";
  EXPECT_FALSE(client.Request(70, {}, 2000));
}

INSTANTIATE_TEST_SUITE_P(Squatters, SwapRestartSquat,
                         ::testing::Values(Squat::TakesItAtTheStop, Squat::MadeItBefore),
                         [](const ::testing::TestParamInfo<Squat>& info) {
                           return info.param == Squat::MadeItBefore ? "MadeItBefore" : "TakesItAtTheStop";
                         });

}  // namespace
