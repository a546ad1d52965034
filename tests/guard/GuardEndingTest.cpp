// Endings around the guard, with the engine beside it: "Quarantine Program" takes the dialer's file
// once the dialer has ended, and a guard killed while its alert is open leaves the waiting dialer
// denied but running; the next guard then takes over and, closed, takes the hook library away again.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "GuardDriver.h"
#include "ProductRegistry.h"
#include "RulesHelper.h"

namespace {

using namespace guardtest;

std::wstring DialerCopy(const std::wstring& name) {
  CopyFileW((Folder() + L"dialer.exe").c_str(), (Folder() + name).c_str(), FALSE);
  dw::DeleteRuleValue(dw::UpperPath(Folder() + name));
  return name;
}

TEST(GuardEnding, QuarantineTakesTheDialersFileOnceItHasEnded) {
  GuardProcess guardProcess;
  ASSERT_TRUE(guardProcess.Intercepting());
  const std::wstring program = DialerCopy(L"dialer_quarantined.exe");
  AlertSeen seen;
  const DialRun run = DialAndAnswer(program, std::wstring(L"Quarantine Program"), seen);
  EXPECT_TRUE(seen.shown);
  EXPECT_TRUE(run.results.empty());
  EXPECT_EQ(run.exitCode, 0u) << "the dialer is ended before its call returns";
  EXPECT_TRUE(WaitFor([&] { return GetFileAttributesW((Folder() + program).c_str()) == INVALID_FILE_ATTRIBUTES; },
                      60000))
      << "the file left its place";
  EXPECT_EQ(dw::ReadRuleText(dw::UpperPath(Folder() + program)), L"") << "quarantine stores no rule";
  EXPECT_TRUE(guardProcess.Close());
}

TEST(GuardEnding, AGuardKilledWhileItsAlertIsOpenLeavesTheDialerDeniedAndRunning) {
  {
    GuardProcess guardProcess;
    ASSERT_TRUE(guardProcess.Intercepting());
    BackgroundRun dialer(DialerCopy(L"dialer_orphaned.exe"), L"dial 2");
    ASSERT_NE(AwaitDialAlert(dialer), nullptr);
    ASSERT_TRUE(TerminateProcess(guardProcess.Handle(), 9));
    // The first dial is denied (635) and the program goes on to its second, which nobody asks about.
    const DialRun& run = dialer.Wait();
    ASSERT_FALSE(run.results.empty());
    EXPECT_EQ(run.results.front(), kDialDenied);
    EXPECT_EQ(run.exitCode, kActorNormalExit);
  }
  // The core died with the guard: the next guard intercepts again, and its close unloads the hook
  // library everywhere.
  GuardProcess next;
  ASSERT_TRUE(next.Intercepting());
  EXPECT_TRUE(next.Close());
  EXPECT_TRUE(WaitFor([] { return !AnyProcessHoldsHookLibrary(); }, 60000));
}

}  // namespace
