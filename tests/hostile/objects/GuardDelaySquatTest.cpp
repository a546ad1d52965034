// The guard's start-up wait ("/d=<seconds>", as the log-on Run value starts it) against a squatter
// of the service's named objects while no service runs. The guard used to take the mere existence
// of "Global\vtdialward_service" for a running service and skipped its wait; without the activation
// event it could make, it skipped the wait as well, and anybody setting that event ended it. Now
// only the service control manager's report ends the wait early (the event counts only where the
// manager knows no such service), so each squatter below leaves the guard waiting (its deferred
// start-up, which writes the "Guard" setting, does not come) until the deadline, when it goes on.
// The squatter is this test program, which runs from a folder of its own; the guard lies in
// guard_suite\. Wine lets one account open what it made whatever the access list says, so the
// event the guard cannot make is shown by the name taken as another kind of object.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "GuardDriver.h"
#include "Handle.h"
#include "Polling.h"
#include "ProductRegistry.h"

namespace {

using dw::ScopedHandle;
using guardtest::GuardProcess;

constexpr wchar_t kMutexName[] = L"Global\\vtdialward_service";
constexpr wchar_t kActivatedName[] = L"Global\\vtdialward_service_activated";
constexpr DWORD kDelaySeconds = 20;
// Well inside the delay, also allowing for the time between the window's creation and the wait.
constexpr DWORD kStillWaitingMs = 10000;
constexpr wchar_t kBefore[] = L"|ONEXECUTESCAN|";

enum class Squat {
  MutexHeld,         // made and holds the service's mutex
  EventNameTaken,    // holds a mutex under the activation event's name, so no event can be made
  ActivationForged,  // sets the activation event over and over while the service is stopped
};

struct SquatCase {
  const char* name;
  Squat squat;
};

// A service entry "vtDialWard" that the manager reports stopped; removed at the end.
class StoppedService {
 public:
  StoppedService() {
    manager_.Reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    const std::wstring program = L"\"" + dw::test::ProgramFolder() + L"guard_suite\\absent.exe\"";
    if (manager_) {
      service_.Reset(CreateServiceW(manager_.Get(), L"vtDialWard", L"vtDialWard", SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                    program.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    }
  }
  ~StoppedService() {
    if (service_) DeleteService(service_.Get());
  }
  StoppedService(const StoppedService&) = delete;
  StoppedService& operator=(const StoppedService&) = delete;

  bool Stopped() const {
    SERVICE_STATUS status{};
    return service_ && QueryServiceStatus(service_.Get(), &status) && status.dwCurrentState == SERVICE_STOPPED;
  }

 private:
  dw::ScopedServiceHandle manager_;
  dw::ScopedServiceHandle service_;
};

class GuardDelaySquat : public ::testing::TestWithParam<SquatCase> {
 protected:
  void SetUp() override {
    before_ = dw::ReadSetting(L"Guard");
    dw::WriteSetting(L"Guard", kBefore);
  }
  void TearDown() override { dw::WriteSetting(L"Guard", before_); }

  std::wstring before_;
};

TEST_P(GuardDelaySquat, TheGuardWaitsUntilItsDeadline) {
  const Squat squat = GetParam().squat;
  ScopedHandle taken;
  if (squat == Squat::MutexHeld || squat == Squat::EventNameTaken) {
    taken.Reset(CreateMutexW(nullptr, TRUE, squat == Squat::MutexHeld ? kMutexName : kActivatedName));
    ASSERT_TRUE(taken);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "the name is left from elsewhere";
  }
  if (squat == Squat::EventNameTaken) {
    EXPECT_FALSE(ScopedHandle(CreateEventW(nullptr, TRUE, FALSE, kActivatedName)).Valid()) << "an event can be made";
  }
  std::optional<StoppedService> stopped;
  if (squat == Squat::ActivationForged) {
    stopped.emplace();
    ASSERT_TRUE(stopped->Stopped());
  }
  // Sets the activation event whenever it can open it (the guard makes it at its start).
  const auto forge = [&] {
    if (squat != Squat::ActivationForged) return;
    if (const ScopedHandle event{OpenEventW(EVENT_MODIFY_STATE, FALSE, kActivatedName)}) SetEvent(event.Get());
  };
  const auto startedUp = [] { return dw::ReadSetting(L"Guard") != kBefore; };

  GuardProcess guard(dw::test::ProgramFolder() + L"guard_suite\\", L"/d=" + std::to_wstring(kDelaySeconds));
  ASSERT_NE(guard.Handle(), nullptr);
  ASSERT_TRUE(dwtest::WaitFor([] { return GuardProcess::Window() != nullptr; }, 60000));
  const ULONGLONG shown = GetTickCount64();
  EXPECT_FALSE(dwtest::WaitFor(
      [&] {
        forge();
        return startedUp();
      },
      kStillWaitingMs))
      << "the guard skipped or cut short its start-up wait";
  EXPECT_TRUE(dwtest::WaitFor(startedUp, kDelaySeconds * 1000 + 60000)) << "the wait did not end at its deadline";
  EXPECT_GE(GetTickCount64() - shown, static_cast<ULONGLONG>(kStillWaitingMs));
  EXPECT_TRUE(guard.Close());
}

INSTANTIATE_TEST_SUITE_P(Squatters, GuardDelaySquat,
                         ::testing::Values(SquatCase{"MutexHeld", Squat::MutexHeld},
                                           SquatCase{"EventNameTaken", Squat::EventNameTaken},
                                           SquatCase{"ActivationForged", Squat::ActivationForged}),
                         [](const ::testing::TestParamInfo<SquatCase>& info) { return info.param.name; });

}  // namespace
