// The guard's way into the chain: a monitor built on vtframe.dll registers its behaviour
// callback, loads the core in the service and starts interception; a dialer's RasDialW reaches the
// callback in this process with the behaviour and the dialer's process id, and the answer decides.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "ConsoleService.h"
#include "FrameworkApi.h"
#include "OutsideExports.h"
#include "RunProcess.h"

namespace dwtest {
namespace {

constexpr long long kDialDenied = 635;

using FrameApi = BoundExports<dw::framework::Exports>;

struct Asked {
  BYTE event;
  DWORD processId;
  bool operator==(const Asked&) const = default;
};

std::mutex gLock;
std::vector<Asked> gAsked;
int32_t gAnswer = 1;

int32_t WINAPI OnBehavior(BYTE event, DWORD processId, int32_t, int32_t) {
  std::lock_guard guard(gLock);
  gAsked.push_back({event, processId});
  return gAnswer;
}

struct DialRun {
  DWORD processId = 0;
  std::vector<long long> results;
};

// The dialer waits until the hook library is active in it, unless told to dial at once.
DialRun Dial(int times, bool waitForHooks = true) {
  const auto result = dw::test::RunProcess(L"\"" + dw::test::ProgramFolder() + L"interception_actor.exe\" dial " +
                                               std::to_wstring(times) + (waitForHooks ? L"" : L" now"),
                                           90000);
  const dw::test::ActorReport report = dw::test::ReadActorReport(result.output, "dial");
  return DialRun{report.processId, report.results};
}

std::vector<Asked> TakeAsked(int32_t nextAnswer) {
  std::lock_guard guard(gLock);
  gAnswer = nextAnswer;
  return std::exchange(gAsked, {});
}

TEST(FrameChainTest, AGuardOnTheFrameworkDecidesThroughTheService) {
  ConsoleService service;
  ASSERT_TRUE(service.Ready());
  OutsideLibrary frame(L"vtframe.dll");
  ASSERT_TRUE(frame.Loaded());
  FrameApi api(frame);
  ASSERT_TRUE(api.Complete());

  ASSERT_TRUE(api.InitializeClientPipe(1, 0));
  api.RegisterCallback(&OnBehavior);
  ASSERT_TRUE(api.WriteBinaryKey(L"\\Software\\Tessaly Software\\Vantrel DialWard\\Settings", L"Guard", L"|IDS|"));
  ASSERT_TRUE(api.LoadCoreLibrary());
  ASSERT_EQ(api.StartIDS(), 1);

  const DialRun allowed = Dial(2);
  ASSERT_EQ(allowed.results.size(), 2u);
  EXPECT_NE(allowed.results[0], kDialDenied);
  EXPECT_EQ(TakeAsked(0), (std::vector<Asked>{{1, allowed.processId}}));

  const DialRun denied = Dial(2);
  EXPECT_EQ(denied.results, (std::vector<long long>{kDialDenied, kDialDenied}));
  EXPECT_EQ(TakeAsked(1), (std::vector<Asked>{{1, denied.processId}, {1, denied.processId}}));

  EXPECT_EQ(api.StopIDS(), 1);
  const DialRun unhooked = Dial(1, false);
  ASSERT_EQ(unhooked.results.size(), 1u);
  EXPECT_TRUE(TakeAsked(1).empty());
}

}  // namespace
}  // namespace dwtest
