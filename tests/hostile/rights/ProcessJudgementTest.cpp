// A real process judged through its module list: this test program, which lies in its own program
// folder as the suite's programs do, judged while a library from another folder is loaded into it,
// and after that library has gone again (the standing it cost stays lost).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Handle.h"
#include "RunProcess.h"
#include "ScratchFolder.h"
#include "pipes/ClientConnection.h"
#include "pipes/ProcessInspection.h"

namespace dw::service {
namespace {

std::wstring Folder() { return dw::test::ProgramFolder(); }

bool Lists(const TProcessModules& process, const std::wstring& path) {
  return std::any_of(process.Modules.begin(), process.Modules.end(),
                     [&](const std::wstring& module) { return _wcsicmp(module.c_str(), path.c_str()) == 0; });
}

TEST(ProcessJudgement, ALibraryFromAnotherFolderCostsTheStandingForGood) {
  const ScopedHandle self(OpenProcess(kInspectAccess, FALSE, GetCurrentProcessId()));
  ASSERT_TRUE(self.Valid());
  const TProcessModules clean = InspectProcess(self.Get());
  ASSERT_TRUE(clean.Listed);
  EXPECT_TRUE(Lists(clean, clean.Image));
  ASSERT_EQ(JudgeClientProcess(self.Get()), Trust::Suite) << "this program and the system's libraries only";

  SetProcessJudge(&JudgeClientProcess);
  TClientConnection client;
  client.Name = L"TEST_MONITOR@tester@box";
  client.AttachProcess(GetCurrentProcessId());
  ASSERT_EQ(client.VerifyAtConnect(), Trust::Suite);
  EXPECT_TRUE(client.IsMonitor());

  // The same library from the program folder is the suite's own; a copy elsewhere is a stranger's.
  const HMODULE own = LoadLibraryW((Folder() + L"plain_library.dll").c_str());
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(client.Holds(Right::Monitor));
  FreeLibrary(own);

  dwtest::TempFolder elsewhere;
  ASSERT_TRUE(elsewhere.Created());
  const std::wstring stranger = elsewhere / L"plain_library.dll";
  ASSERT_TRUE(CopyFileW((Folder() + L"plain_library.dll").c_str(), stranger.c_str(), FALSE));
  const HMODULE loaded = LoadLibraryW(stranger.c_str());
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(Lists(InspectProcess(self.Get()), stranger));
  EXPECT_EQ(JudgeClientProcess(self.Get()), Trust::Foreign);
  EXPECT_FALSE(client.Holds(Right::Monitor));
  EXPECT_FALSE(client.Holds(Right::WriteRulesAndSettings));
  EXPECT_FALSE(client.IsMonitor());
  FreeLibrary(loaded);

  // Gone again: the process looks clean, the connection stays without standing.
  EXPECT_EQ(JudgeClientProcess(self.Get()), Trust::Suite);
  EXPECT_EQ(client.Reverify(), Trust::Foreign);
  EXPECT_FALSE(client.Holds(Right::Monitor));
  SetProcessJudge(nullptr);
}

TEST(ProcessJudgement, WithoutAProcessNobodyIsTheSuite) {
  EXPECT_FALSE(JudgeClientProcess(nullptr).has_value());
  SetProcessJudge(&JudgeClientProcess);
  TClientConnection unnamed;  // the system could not name the process that opened the pipe
  unnamed.Name = L"TEST_MONITOR@tester@box";
  unnamed.AttachProcess(0);
  EXPECT_EQ(unnamed.VerifyAtConnect(), Trust::Foreign);
  EXPECT_FALSE(unnamed.IsMonitor());
  SetProcessJudge(nullptr);
}

}  // namespace
}  // namespace dw::service
