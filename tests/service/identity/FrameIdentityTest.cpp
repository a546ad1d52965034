// A guard built on vtframe.dll is recognised by the service whether or not the service's system
// names pipe clients: with GetNamedPipeClientProcessId hidden from the console service (as on
// Windows 2000 and XP), the framework proves its process id as it connects, so that the service
// runs interception for it and asks it about a dial; the twin runs with the system's naming.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "ConsoleService.h"
#include "FrameworkApi.h"
#include "OutsideExports.h"
#include "Polling.h"
#include "RunProcess.h"

namespace dwtest {
namespace {

constexpr long long kDialDenied = 635;
constexpr wchar_t kClientIdUnknown[] = L"DW_TEST_PIPE_CLIENT_PID_UNKNOWN";

using FrameApi = BoundExports<dw::framework::Exports>;

std::mutex gLock;
std::vector<DWORD> gDialers;

int32_t WINAPI DenyDials(BYTE event, DWORD processId, int32_t, int32_t) {
  if (event != 1) return 1;
  std::lock_guard guard(gLock);
  gDialers.push_back(processId);
  return 0;
}

std::vector<DWORD> TakeDialers() {
  std::lock_guard guard(gLock);
  return std::exchange(gDialers, {});
}

struct DialRun {
  DWORD processId = 0;
  std::vector<long long> results;
};

DialRun Dial() {
  const auto result =
      dw::test::RunProcess(L"\"" + dw::test::ProgramFolder() + L"interception_actor.exe\" dial 1", 90000);
  const dw::test::ActorReport report = dw::test::ReadActorReport(result.output, "dial");
  return DialRun{report.processId, report.results};
}

class FrameIdentityTest : public ::testing::TestWithParam<bool> {};

TEST_P(FrameIdentityTest, TheFrameworksGuardIsRecognisedAndAsked) {
  const bool systemCannotName = GetParam();
  // The framework of an earlier case must be gone: its connection is this process's one.
  ASSERT_TRUE(WaitFor([] { return GetModuleHandleW(L"vtframe.dll") == nullptr; }, 30000));
  if (systemCannotName) SetEnvironmentVariableW(kClientIdUnknown, L"1");
  ConsoleService service;
  SetEnvironmentVariableW(kClientIdUnknown, nullptr);
  ASSERT_TRUE(service.Ready());
  {
    OutsideLibrary frame(L"vtframe.dll");
    ASSERT_TRUE(frame.Loaded());
    FrameApi api(frame);
    ASSERT_TRUE(api.Complete());
    ASSERT_TRUE(api.InitializeClientPipe(1, 0));
    api.RegisterCallback(&DenyDials);
    ASSERT_TRUE(api.WriteBinaryKey(L"\\Software\\Tessaly Software\\Vantrel DialWard\\Settings", L"Guard", L"|IDS|"));
    ASSERT_TRUE(api.LoadCoreLibrary());
    // Only a recognised monitor may start interception.
    ASSERT_EQ(api.StartIDS(), 1);

    const DialRun denied = Dial();
    ASSERT_NE(denied.processId, 0u);
    EXPECT_EQ(denied.results, std::vector<long long>{kDialDenied});
    EXPECT_EQ(TakeDialers(), std::vector<DWORD>{denied.processId});
    EXPECT_EQ(api.StopIDS(), 1);
    api.RegisterCallback(nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(NamedBySystemAndProven, FrameIdentityTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ProvenByTheClient" : "NamedByTheSystem"; });

}  // namespace
}  // namespace dwtest
