// The guard's way into the chain: a monitor built on vtframe.dll registers its behaviour
// callback, loads the core in the service and starts interception; a dialer's RasDialW reaches the
// callback in this process with the behaviour and the dialer's process id, and the answer decides.
// When the service goes away under it and comes back, the library connects again by itself, the
// guard is a monitor again with interception running, and it is told of both changes.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ConsoleService.h"
#include "FrameworkApi.h"
#include "OutsideExports.h"
#include "PipeClient.h"
#include "Polling.h"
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

// A window of this thread that counts the library's notices.
class Notices {
 public:
  static constexpr UINT kMessage = WM_APP + 7;
  Notices() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"DwFrameChainNotices";
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              windowClass.hInstance, nullptr);
  }
  ~Notices() {
    if (window_) DestroyWindow(window_);
  }
  HWND Window() const { return window_; }
  // Takes the notices that arrived; how many arrived so far.
  int Count() {
    MSG message{};
    while (PeekMessageW(&message, window_, kMessage, kMessage, PM_REMOVE)) ++count_;
    return count_;
  }

 private:
  HWND window_ = nullptr;
  int count_ = 0;
};

// How many of the service's clients are monitors (their names say so), as a plain client sees it.
int MonitorsListed() {
  PipeClient looker;
  if (!looker.Connect(L"LOOKER@tester@box")) return -1;
  const auto count = looker.Request(70);
  int monitors = 0;
  for (int index = 0; count && index < std::stoi(*count); ++index) {
    if (looker.Request(71, {std::to_wstring(index)}).value_or(L"").find(L"_MONITOR") != std::wstring::npos) ++monitors;
  }
  return monitors;
}

TEST(FrameChainTest, AGuardsInterceptionComesBackWithItsService) {
  auto service = std::make_unique<ConsoleService>();
  ASSERT_TRUE(service->Ready());
  OutsideLibrary frame(L"vtframe.dll");
  ASSERT_TRUE(frame.Loaded());
  FrameApi api(frame);
  ASSERT_TRUE(api.Complete());
  Notices notices;
  ASSERT_NE(notices.Window(), nullptr);

  ASSERT_TRUE(api.InitializeClientPipe(1, 0));
  api.RegisterCallback(&OnBehavior);
  ASSERT_TRUE(api.WriteBinaryKey(L"\\Software\\Tessaly Software\\Vantrel DialWard\\Settings", L"Guard", L"|IDS|"));
  ASSERT_TRUE(api.LoadCoreLibrary());
  ASSERT_TRUE(api.SetInterceptionNotify(notices.Window(), Notices::kMessage));
  EXPECT_FALSE(api.IsInterceptionRunning());
  ASSERT_EQ(api.StartIDS(), 1);
  EXPECT_TRUE(api.IsInterceptionRunning());
  EXPECT_EQ(notices.Count(), 1);
  EXPECT_EQ(MonitorsListed(), 1);

  // The service ends under the guard, as a crash or a broken pipe ends it.
  service.reset();
  EXPECT_TRUE(WaitFor([&] { return !api.IsInterceptionRunning(); }, 10000)) << "the end went unnoticed";
  EXPECT_EQ(notices.Count(), 2);

  // A service again: within 10 s the guard is a monitor with interception running, unasked.
  service = std::make_unique<ConsoleService>();
  ASSERT_TRUE(service->Ready());
  EXPECT_TRUE(WaitFor([&] { return api.IsInterceptionRunning(); }, 10000)) << "the library did not come back";
  EXPECT_EQ(notices.Count(), 3);
  EXPECT_EQ(MonitorsListed(), 1);
  TakeAsked(0);
  const DialRun asked = Dial(1);
  EXPECT_EQ(asked.results, std::vector<long long>{kDialDenied});
  EXPECT_EQ(TakeAsked(1), (std::vector<Asked>{{1, asked.processId}})) << "the guard's callback was not asked";

  // Stopped by the guard: nothing is kept any more, and the next service finds no guard.
  EXPECT_EQ(api.StopIDS(), 1);
  EXPECT_FALSE(api.IsInterceptionRunning());
  service.reset();
  service = std::make_unique<ConsoleService>();
  ASSERT_TRUE(service->Ready());
  EXPECT_FALSE(WaitFor([] { return MonitorsListed() != 0; }, 8000)) << "a stopped guard came back";
  EXPECT_EQ(notices.Count(), 4);
  api.SetInterceptionNotify(nullptr, 0);
}

}  // namespace
}  // namespace dwtest
