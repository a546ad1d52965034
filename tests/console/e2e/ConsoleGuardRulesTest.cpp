// The console's rules against the guard that decides by them: a rule the guard's alert stored is
// listed on the "Allowed dialers" tab, and a rule edited there decides the guard's next alert-free
// dial. The guard, its interception core and a dialer run from a folder beside the console.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ConfigurationDriver.h"
#include "GuardDriver.h"

namespace {

using namespace consoletest;

const std::wstring kSuite = L"guarded\\";

TEST(ConsoleBesideTheGuard, RuleEditedOnTheRulesTabDecidesTheNextDial) {
  dw::SetProductKey(dw::kDialWardProductKey);
  dw::WriteSetting(L"LastUpdated", L"|" + std::to_wstring(time(nullptr)) + L"|");
  ClearConfiguration();
  const std::wstring folder = guardtest::Folder() + kSuite;
  const std::wstring dialer = kSuite + L"dialer_edited.exe";
  ASSERT_TRUE(CopyFileW((folder + L"dialer.exe").c_str(), (guardtest::Folder() + dialer).c_str(), FALSE));
  const std::wstring path = dw::UpperPath(guardtest::Folder() + dialer);

  guardtest::GuardProcess guard(folder);
  ASSERT_TRUE(guard.Intercepting()) << "the guard did not start intercepting";
  guardtest::AlertSeen first;
  const guardtest::DialRun allowed = guardtest::DialAndAnswer(dialer, L"Always allow", first);
  ASSERT_TRUE(first.shown) << "the first dial raised no alert";
  EXPECT_EQ(allowed.results, std::vector<long long>{1});

  // The test reads the console's lists through the console's memory, which the intercepting guard
  // lets no other program write into: it stops intercepting meanwhile, and goes on running.
  DWORD_PTR stopped = 0;
  ASSERT_TRUE(SendMessageTimeoutW(guardtest::GuardProcess::Window(), dw::guard::kMsgStopInterception, 0, 0,
                                  SMTO_ABORTIFHUNG, 120000, &stopped) &&
              stopped == 1);
  {
    ConsoleProcess console(L"", folder);
    const ConfigurationPage page = OpenConfiguration(console);
    ASSERT_TRUE(ShowRulesTab(console, page));
    const std::vector<RuleRow> rows = RuleRows(page.rules, console.Id());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].path, path) << "the alert's rule is listed";
    EXPECT_EQ(rows[0].mode, L"Allow");

    ASSERT_TRUE(SelectRow(page.rules, console.Id(), 0));
    PostClick(FindControl(page.rulesSheet, L"Button", L"Edit rule"));
    const RulesetForm ruleset = AwaitRulesetForm(console);
    ASSERT_TRUE(ruleset.Complete());
    Click(ruleset.deny);
    Click(ruleset.ok);
    ASSERT_TRUE(AwaitClosed(ruleset.form, page.window));
    const std::vector<RuleRow> edited = RuleRows(page.rules, console.Id());
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0].mode, L"Deny");
  }

  ASSERT_TRUE(guard.Intercepting()) << "the guard did not intercept again";

  // No alert: the guard ends the dialer before it dials, as "Always deny" would have.
  guardtest::AlertSeen second;
  const guardtest::DialRun denied = guardtest::DialAndAnswer(dialer, std::nullopt, second);
  EXPECT_FALSE(second.shown) << "the edited rule was not used";
  EXPECT_TRUE(denied.results.empty());
  EXPECT_EQ(denied.exitCode, 0u);

  EXPECT_TRUE(guard.Close());
  ClearConfiguration();
  DeleteFileW((guardtest::Folder() + dialer).c_str());
}

}  // namespace
