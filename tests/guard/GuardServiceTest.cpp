// The guard with the service running: it takes the client library (vtframe.dll) as its
// interception library, the service runs interception and relays the dialer's question to the
// guard, and the guard's alert decides the dial.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "ConsoleService.h"
#include "GuardDriver.h"
#include "ProductRegistry.h"
#include "RulesHelper.h"

namespace {

using namespace guardtest;

TEST(GuardWithService, TheServiceRelaysTheDialToTheGuardsAlert) {
  dwtest::ConsoleService service;
  ASSERT_TRUE(service.Ready());
  GuardProcess guardProcess;
  ASSERT_NE(guardProcess.Handle(), nullptr);
  ASSERT_TRUE(guardProcess.Intercepting());
  // The service runs interception: the core is loaded there, not in the guard.
  EXPECT_TRUE(ProcessHasModule(service.ProcessId(), L"core.dll"));
  EXPECT_FALSE(ProcessHasModule(GetProcessId(guardProcess.Handle()), L"core.dll"));
  EXPECT_TRUE(ProcessHasModule(GetProcessId(guardProcess.Handle()), L"vtframe.dll"));

  const std::wstring program = L"dialer.exe";
  dw::DeleteRuleValue(dw::UpperPath(Folder() + program));
  AlertSeen denied;
  const DialRun deniedRun = DialAndAnswer(program, std::wstring(L"Deny"), denied);
  EXPECT_TRUE(denied.shown);
  EXPECT_TRUE(HasText(denied, dw::UpperPath(Folder() + program)));
  EXPECT_TRUE(deniedRun.results.empty());
  EXPECT_EQ(deniedRun.exitCode, 0u);

  AlertSeen allowed;
  const DialRun allowedRun = DialAndAnswer(program, std::wstring(L"Allow"), allowed);
  EXPECT_TRUE(allowed.shown);
  EXPECT_EQ(allowedRun.results, std::vector<long long>{1});
  EXPECT_EQ(allowedRun.exitCode, kActorNormalExit);

  // The guard stores "Always allow" through the service's client library; the next dial runs unasked.
  AlertSeen always;
  DialAndAnswer(program, std::wstring(L"Always allow"), always);
  EXPECT_TRUE(always.shown);
  EXPECT_NE(dw::ReadRuleText(dw::UpperPath(Folder() + program)).find(L"EXCLUDE|"), std::wstring::npos);
  AlertSeen unasked;
  EXPECT_EQ(DialAndAnswer(program, std::nullopt, unasked).results, std::vector<long long>{1});
  EXPECT_FALSE(unasked.shown);
  dw::DeleteRuleValue(dw::UpperPath(Folder() + program));

  // The guard killed while its alert is open: the service answers the waiting dialer with a denial
  // (635), the dialer goes on, and the service stays up.
  BackgroundRun orphaned(program, L"dial 2");
  ASSERT_NE(AwaitAlert(orphaned), nullptr);
  ASSERT_TRUE(TerminateProcess(guardProcess.Handle(), 9));
  const DialRun& run = orphaned.Wait();
  ASSERT_FALSE(run.results.empty());
  EXPECT_EQ(run.results.front(), kDialDenied);
  EXPECT_EQ(run.exitCode, kActorNormalExit);
  EXPECT_TRUE(service.Running()) << "the service runs on";
  // The guard's connection ended, and with it interception: the hook library leaves every process.
  EXPECT_TRUE(WaitFor([] { return !AnyProcessHoldsHookLibrary(); }, 60000));
}

}  // namespace
