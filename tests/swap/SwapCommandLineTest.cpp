// The replacement tool's command line: switches in any letter case with the name before "="
// trimmed, actions in the order given, the default folder only without any argument, and
// arguments beyond their bounds ignored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SwapCommandLine.h"

namespace dwtest {
namespace {

using dw::swap::ReadSwapActions;
using dw::swap::SwapActionKind;

std::string Describe(const std::vector<dw::swap::SwapAction>& actions) {
  std::string text;
  for (const auto& action : actions) {
    const char* kind = action.Kind == SwapActionKind::RestartService ? "R:"
                       : action.Kind == SwapActionKind::StartGuard   ? "G:"
                                                                     : "T:";
    text += kind + std::string(action.Value.begin(), action.Value.end()) + ";";
  }
  return text;
}

TEST(SwapCommandLineTest, ArgumentsBecomeActionsInTheirOrder) {
  struct Case {
    std::vector<std::wstring> arguments;
    std::string actions;
  };
  const Case cases[] = {
      {{}, "T:C:\\tmp\\vttemp\\;"},
      {{L"/r=vtDialWard"}, "R:vtDialWard;"},
      {{L" /R \t=Spooler"}, "R:Spooler;"},
      {{L"/RUNGUARD"}, "G:;"},
      {{L"/runGuard"}, "G:;"},
      {{L"/TEMP=D:\\Updates\\"}, "T:D:\\Updates\\;"},
      {{L"/temp=D:\\Updates"}, "T:D:\\Updates\\;"},
      {{L"/Temp =D:\\a b\\", L"/r=x", L"/RUNGUARD"}, "T:D:\\a b\\;R:x;G:;"},
      {{L"/RUNGUARD", L"/r=x", L"/RUNGUARD"}, "G:;R:x;G:;"},
      // Not the switches: other words, missing values, a guard switch with more to it.
      {{L"/RUNGUARD=1", L"/RUNGUARDS", L"RUNGUARD", L"/R", L"/R=", L"/TEMP", L"/TEMP=", L"/X=y", L"/RR=x"}, ""},
      // A service name never holds a slash.
      {{L"/R=..\\x", L"/R=a/b"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(ReadSwapActions(c.arguments, L"C:\\tmp\\vttemp")), c.actions)
        << testing::PrintToString(c.arguments.size());
  }
}

TEST(SwapCommandLineTest, ArgumentsBeyondTheirBoundsAreIgnored) {
  const std::wstring longName(dw::swap::kMaxServiceNameLength + 1, L's');
  EXPECT_EQ(Describe(ReadSwapActions({L"/R=" + longName, L"/R=" + longName.substr(1)}, L"C:\\t\\")),
            "R:" + std::string(dw::swap::kMaxServiceNameLength, 's') + ";");
  const std::wstring longFolder = L"/TEMP=C:\\" + std::wstring(dw::swap::kMaxArgumentLength, L'f');
  EXPECT_EQ(Describe(ReadSwapActions({longFolder}, L"C:\\t\\")), "");
  // Only the first arguments are looked at; arguments that are all ignored still are arguments.
  std::vector<std::wstring> many(dw::swap::kMaxArguments, L"/unknown");
  many.push_back(L"/RUNGUARD");
  EXPECT_EQ(Describe(ReadSwapActions(many, L"C:\\t\\")), "");
  many[dw::swap::kMaxArguments - 1] = L"/RUNGUARD";
  EXPECT_EQ(Describe(ReadSwapActions(many, L"C:\\t\\")), "G:;");
}

}  // namespace
}  // namespace dwtest
