// A squatter that made the service's named objects first: it holds "Global\vtdialward_service"
// and made "Global\vtdialward_service_activated" before the real service starts. The service,
// installed from the suite's own folder and started by the service manager, still starts within a
// bound, serves clients, keeps serving when the squatter lets go of the mutex (the sign the
// service's listener used to take for its stop), and stops cleanly. The squatter is this test
// program, which runs from a folder of its own.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <string>

#include "Handle.h"
#include "PipeClient.h"
#include "Polling.h"
#include "RunProcess.h"

namespace {

using dw::ScopedHandle;
using dw::test::RunProcess;

constexpr wchar_t kMutexName[] = L"Global\\vtdialward_service";
constexpr wchar_t kActivatedName[] = L"Global\\vtdialward_service_activated";
// The start's own bound for a held mutex is a few seconds; the service manager's start of a
// process under Wine takes a few more.
constexpr DWORD kStartBoundMs = 30000;

std::wstring SuiteProgram() { return dw::test::ProgramFolder() + L"suite\\vthost.exe"; }

DWORD ServiceState() {
  const dw::ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const dw::ScopedServiceHandle service(manager ? OpenServiceW(manager.Get(), L"vtDialWard", SERVICE_QUERY_STATUS)
                                                : nullptr);
  SERVICE_STATUS status{};
  return service && QueryServiceStatus(service.Get(), &status) ? status.dwCurrentState : 0;
}

struct Squat {
  const wchar_t* what;
  const wchar_t* mutexSecurity;  // SDDL of the squatter's mutex; null: the default
};

class ServiceSquat : public ::testing::TestWithParam<Squat> {
 protected:
  void SetUp() override { ASSERT_EQ(ServiceState(), 0u) << "a vtDialWard service is left from an earlier run"; }
  void TearDown() override {
    RunProcess(L"net.exe stop vtDialWard", 60000);
    RunProcess(L"\"" + SuiteProgram() + L"\" /uninstall vtdialward SILENT", 60000);
    dwtest::WaitFor([] { return ServiceState() == 0; }, 30000);
  }
};

TEST_P(ServiceSquat, TheServiceStartsServesAndStopsWhateverTheSquatterDoes) {
  // The squatter's objects, made and held before the service exists.
  PSECURITY_DESCRIPTOR raw = nullptr;
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, FALSE};
  if (GetParam().mutexSecurity != nullptr) {
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(GetParam().mutexSecurity, SDDL_REVISION_1, &raw,
                                                                     nullptr));
    attributes.lpSecurityDescriptor = raw;
  }
  const dw::ScopedLocalMemory descriptor(raw);
  ScopedHandle mutex(CreateMutexW(&attributes, TRUE, kMutexName));
  ASSERT_TRUE(mutex) << GetLastError();
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  const ScopedHandle activated(CreateEventW(nullptr, TRUE, FALSE, kActivatedName));
  ASSERT_TRUE(activated);

  const ULONGLONG before = GetTickCount64();
  const auto install = RunProcess(L"\"" + SuiteProgram() + L"\" /install vtdialward SILENT", 60000);
  ASSERT_EQ(install.exitCode, 0u) << install.output;
  ASSERT_TRUE(dwtest::WaitFor([] { return ServiceState() == SERVICE_RUNNING; }, kStartBoundMs))
      << "the service did not start while the squatter held its mutex";
  EXPECT_EQ(WaitForSingleObject(activated.Get(), kStartBoundMs), WAIT_OBJECT_0) << "the activation event was not set";
  EXPECT_LT(GetTickCount64() - before, static_cast<ULONGLONG>(kStartBoundMs) + 60000);

  dwtest::PipeClient first;
  ASSERT_TRUE(first.Connect(L"SQUATTEST@u@first"));
  EXPECT_EQ(first.Request(70), L"1");

  // The squatter lets go of the mutex (and so would let anybody waiting on it have it). The
  // service's listener took that for the stop before; now clients stay served and new ones come in.
  ASSERT_TRUE(ReleaseMutex(mutex.Get()));
  const ULONGLONG released = GetTickCount64();
  int answered = 0;
  while (GetTickCount64() - released < 3000) {
    ASSERT_EQ(first.Request(70, {}, 5000), L"1") << "the service stopped serving once the squatter let go";
    ++answered;
  }
  EXPECT_GT(answered, 0);
  dwtest::PipeClient second;
  ASSERT_TRUE(second.Connect(L"SQUATTEST@u@second"));
  EXPECT_EQ(second.Request(70), L"2") << "both clients should be served";
  EXPECT_EQ(first.Request(70), L"2");
  EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));

  // A clean stop: the manager sees it stopped and the clients are closed.
  RunProcess(L"net.exe stop vtDialWard", 60000);
  EXPECT_TRUE(dwtest::WaitFor([] { return ServiceState() == SERVICE_STOPPED; }, 30000)) << "no clean stop";
  EXPECT_FALSE(first.Request(70, {}, 2000));
  EXPECT_FALSE(second.Request(70, {}, 2000));
}

INSTANTIATE_TEST_SUITE_P(Squatters, ServiceSquat,
                         ::testing::Values(Squat{L"open to everybody", L"D:(A;;GA;;;WD)"},
                                           // No entry at all: nobody else may even open the name.
                                           Squat{L"closed to everybody", L"D:P"}),
                         [](const ::testing::TestParamInfo<Squat>& info) {
                           return info.param.mutexSecurity[2] == L'P' ? "ClosedMutex" : "OpenMutex";
                         });

}  // namespace
