// The guard's rules and its "Guard" setting through the product store, with the real guard, core,
// hook library and a dialer: with the service running, the guard's "|IDS|" and the rule chosen in
// its alert ("Always allow", "Always deny") are written by the service (its debug lines name each
// write), and the next dial follows the rule; the twin without the service stores them in the
// registry itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "ConsoleService.h"
#include "DebugViewer.h"
#include "GuardDriver.h"
#include "ProductRegistry.h"
#include "RulesHelper.h"

namespace {

using namespace guardtest;

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A copy of the dialer under a name of its own, without a rule.
std::wstring Dialer(const std::wstring& name) {
  CopyFileW((Folder() + L"dialer.exe").c_str(), (Folder() + name).c_str(), FALSE);
  dw::DeleteRuleValue(dw::UpperPath(Folder() + name));
  return name;
}

struct RuleCase {
  const wchar_t* program;
  const wchar_t* press;
  const wchar_t* marker;
  std::vector<long long> nextResults;  // of the next dial, which no alert interrupts
  DWORD nextExitCode;
};

// Wine's RasDialW answers 1 without dialing. A program with a stored "Always deny" rule is ended
// when it starts (the on-execute answer 0), before it dials.
const RuleCase kCases[] = {
    {L"dialer_store_allow.exe", L"Always allow", L"EXCLUDE|", {1}, kActorNormalExit},
    {L"dialer_store_deny.exe", L"Always deny", L"INCLUDE|", {}, 0},
};

void ChooseAndRedial(const RuleCase& c, const storetest::DebugViewer& viewer, DWORD servicePid) {
  const std::wstring program = Dialer(c.program);
  const std::wstring path = dw::UpperPath(Folder() + program);
  AlertSeen seen;
  DialAndAnswer(program, std::wstring(c.press), seen);
  EXPECT_TRUE(seen.shown) << Narrow(program);
  if (servicePid != 0) {
    EXPECT_TRUE(WaitFor([&] { return !viewer.Lines(servicePid, "Rules : " + Narrow(path) + " = -1").empty(); },
                        10000))
        << "the service wrote the rule of " << Narrow(path);
  }
  EXPECT_NE(dw::ReadRuleText(path).find(c.marker), std::wstring::npos) << Narrow(program);
  AlertSeen again;
  const DialRun next = DialAndAnswer(program, std::nullopt, again);
  EXPECT_FALSE(again.shown) << "the rule decides " << Narrow(program);
  EXPECT_EQ(next.results, c.nextResults) << Narrow(program);
  EXPECT_EQ(next.exitCode, c.nextExitCode) << Narrow(program);
  dw::DeleteRuleValue(path);
}

TEST(GuardStore, TheGuardSettingAndTheAlertsRulesArriveThroughTheService) {
  storetest::DebugViewer viewer;
  ASSERT_TRUE(viewer.Reading());
  dwtest::ConsoleService service;
  ASSERT_TRUE(service.Ready());
  dw::WriteSetting(L"Guard", L"|ONEXECUTESCAN|");
  {
    GuardProcess guardProcess;
    ASSERT_TRUE(guardProcess.Intercepting());
    EXPECT_TRUE(WaitFor([&] { return !viewer.Lines(service.ProcessId(), "Settings : Guard = -1").empty(); }, 10000));
    EXPECT_EQ(dw::ReadSetting(L"Guard"), L"|IDS|");
    for (const RuleCase& c : kCases) ChooseAndRedial(c, viewer, service.ProcessId());
  }
  EXPECT_TRUE(service.Running());
}

TEST(GuardStore, WithoutTheServiceTheGuardStoresInTheRegistry) {
  storetest::DebugViewer viewer;
  ASSERT_TRUE(viewer.Reading());
  dw::WriteSetting(L"Guard", L"|ONEXECUTESCAN|");
  GuardProcess guardProcess;
  ASSERT_TRUE(guardProcess.Intercepting());
  EXPECT_EQ(dw::ReadSetting(L"Guard"), L"|IDS|");
  for (const RuleCase& c : kCases) ChooseAndRedial(c, viewer, 0);
  EXPECT_TRUE(viewer.Lines(0, "product key write").empty()) << "no service wrote anything";
}

}  // namespace
