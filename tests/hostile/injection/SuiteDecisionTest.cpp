// The decision behind the refusal of code injection, on its own: who may put code into which
// process. Wine runs every program as one administrator, so the callers that differ only in who
// they are cannot be made there; the decision takes the caller's kind as an argument instead.
#include <gtest/gtest.h>

#include "SuiteProcesses.h"

namespace {

using dw::hook::LiesInFolder;
using dw::hook::RefusesIntrusion;
using dw::hook::TargetKind;

TEST(InjectionDecision, RefusesOtherProgramsASuiteProgramOrAnUnknownTargetOnly) {
  const struct {
    bool callerIsSuite;
    bool ownWork;
    TargetKind target;
    bool refused;
  } cases[] = {
      {false, false, TargetKind::Suite, true},
      {false, false, TargetKind::Unknown, true},  // a target that cannot be told apart from a suite program
      {false, false, TargetKind::Other, false},
      {false, false, TargetKind::Self, false},
      {false, true, TargetKind::Suite, false},  // the library passing itself on to a child
      {true, false, TargetKind::Suite, false},  // a suite program keeps every right
      {true, false, TargetKind::Unknown, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.refused, RefusesIntrusion(c.callerIsSuite, c.ownWork, c.target))
        << c.callerIsSuite << c.ownWork << static_cast<int>(c.target);
  }
}

TEST(InjectionDecision, APathLiesInTheProductFolderOnlyBelowItsWholeName) {
  const std::wstring_view folder = L"c:\\program files\\dialward\\";
  const struct {
    const wchar_t* path;
    bool inside;
  } cases[] = {
      {L"c:\\program files\\dialward\\vtdwassist.exe", true},
      {L"c:\\program files\\dialward\\sub\\tool.exe", true},
      {L"c:\\program files\\dialward", false},
      {L"c:\\program files\\dialward\\", false},
      {L"c:\\program files\\dialwardx\\vtdwassist.exe", false},  // a sibling whose name begins alike
      {L"d:\\program files\\dialward\\vtdwassist.exe", false},
      {L"c:\\temp\\c:\\program files\\dialward\\x.exe", false},  // the folder must begin the path
  };
  for (const auto& c : cases) EXPECT_EQ(c.inside, LiesInFolder(c.path, folder)) << std::wstring(c.path).size();
  EXPECT_FALSE(LiesInFolder(L"c:\\x.exe", L"")) << "an unknown product folder holds nothing";
  EXPECT_FALSE(LiesInFolder(L"c:\\program files\\dialward\\x.exe", L"c:\\program files\\dialward"));
}

}  // namespace
