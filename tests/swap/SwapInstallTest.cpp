// The real vtswap.exe installing waiting updates into its own folder: files that match their
// signed list are put in place (also in a folder that did not exist), files that do not match
// stay where they are, and a list that is unsigned, changed after signing or names a path outside
// the folder installs nothing. Also the guard started on request, after its pause.
#include <gtest/gtest.h>

#include <string>

#include "Polling.h"
#include "SwapFixture.h"

namespace dwtest {
namespace {

const std::string kOldLibrary = "the old library\n";

std::string Fixture(const std::wstring& relative) {
  return ReadBytes(dw::test::ProgramFolder() + L"fixtures\\" + relative);
}

// Sets an environment variable for the test's duration (and for the programs it starts).
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[32768] = {};
    had_ = GetEnvironmentVariableW(name, old, 32768) != 0;
    old_ = old;
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::wstring old_;
  bool had_ = false;
};

class SwapInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folders_.Ok());
    ASSERT_TRUE(WriteBytes(folders_.InProgram(L"vtdemo.dll"), kOldLibrary));
  }

  // Checks the outcome of the "listed" update unpacked in `updates`.
  void ExpectListedOutcome(const std::wstring& updates) {
    // Matching files are in place, with their sources gone; a new subfolder was made.
    for (const wchar_t* installed : {L"vtdemo.dll", L"Languages\\Extra\\de.lng", L"checked.dat"}) {
      SCOPED_TRACE(testing::Message() << installed);
      const std::string expected = Fixture(std::wstring(L"listed\\") + installed);
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(ReadBytes(folders_.InProgram(installed)), expected);
      EXPECT_FALSE(FileExists(updates + installed));
    }
    // Wrong digest, wrong size, wrong second digest: neither installed nor removed.
    for (const wchar_t* refused : {L"wrongmd5.dat", L"wrongsize.dat", L"wrongsha.dat"}) {
      SCOPED_TRACE(testing::Message() << refused);
      EXPECT_FALSE(FileExists(folders_.InProgram(refused)));
      EXPECT_EQ(ReadBytes(updates + refused), Fixture(std::wstring(L"listed\\") + refused));
    }
    EXPECT_FALSE(FileExists(folders_.InProgram(L"absent.dat")));
    EXPECT_TRUE(FileExists(updates + L"update.ini"));  // the update library removes the folder later
    // Nothing else was left in the program folder (no copy that waited to be checked).
    WIN32_FIND_DATAW found{};
    dw::ScopedFindHandle find(FindFirstFileW((folders_.Program() + L"\\*").c_str(), &found));
    ASSERT_TRUE(find);
    do {
      const std::wstring name = found.cFileName;
      EXPECT_TRUE(name == L"." || name == L".." || name == L"vtswap.exe" || name == L"vtdemo.dll" ||
                  name == L"checked.dat" || name == L"Languages")
          << testing::PrintToString(std::string(name.begin(), name.end()));
    } while (FindNextFileW(find.Get(), &found));
  }

  SwapFolders folders_;
};

TEST_F(SwapInstallTest, MatchingFilesAreInstalledAndTheOthersStayWhereTheyAre) {
  const std::wstring updates = folders_.Root() + L"\\updates\\";
  ASSERT_TRUE(SwapFolders::CopyFixture(L"listed", updates));
  // The folder ends with its backslash (doubled before the closing quote of the command line).
  EXPECT_EQ(folders_.Run(L"/temp=\"" + updates + L"\\\""), 0u);
  ExpectListedOutcome(updates);
}

TEST_F(SwapInstallTest, WithoutArgumentsTheUserTemporaryFoldersUpdateIsInstalled) {
  const std::wstring temporary = folders_.Root() + L"\\tmp";
  ASSERT_TRUE(CreateDirectoryW(temporary.c_str(), nullptr));
  ASSERT_TRUE(SwapFolders::CopyFixture(L"listed", temporary + L"\\vttemp"));
  const ScopedVariable tmp(L"TMP", temporary);
  const ScopedVariable temp(L"TEMP", temporary);
  EXPECT_EQ(folders_.Run(L""), 0u);
  ExpectListedOutcome(temporary + L"\\vttemp\\");
}

TEST_F(SwapInstallTest, AListThatIsNotTheSignedOneOrLeavesTheFolderInstallsNothing) {
  struct Case {
    const wchar_t* fixture;
    const wchar_t* listFolder;  // where update.ini lies inside the copied fixture
    const wchar_t* waiting;     // a matching file that must stay
  };
  const Case cases[] = {
      {L"unsigned", L"", L"vtdemo.dll"},
      {L"tampered", L"", L"vtdemo.dll"},
      {L"escaping", L"\\vttemp", L"good.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fixture);
    const std::wstring updates = folders_.Root() + L"\\" + c.fixture;
    ASSERT_TRUE(SwapFolders::CopyFixture(c.fixture, updates));
    const std::wstring list = updates + c.listFolder;
    // The switch in capitals, the folder without its trailing backslash.
    EXPECT_EQ(folders_.Run(L"\"/TEMP=" + list + L"\""), 0u);
    EXPECT_EQ(ReadBytes(folders_.InProgram(L"vtdemo.dll")), kOldLibrary);
    EXPECT_FALSE(FileExists(folders_.InProgram(L"good.dat")));
    EXPECT_TRUE(FileExists(list + L"\\" + c.waiting));
  }
  // "..\escaped.dat" from the program folder would be the scratch root.
  EXPECT_FALSE(FileExists(folders_.Root() + L"\\escaped.dat"));
}

TEST(SwapGuardTest, TheGuardOfTheToolsFolderStartsOnlyOnRequestAndAfterItsPause) {
  SwapFolders folders;
  ASSERT_TRUE(folders.Ok());
  // The stand-in appends its arguments to console_calls.txt beside itself.
  ASSERT_TRUE(CopyFileW((dw::test::ProgramFolder() + L"guard_standin.exe").c_str(),
                        folders.InProgram(L"vtdwsentry.exe").c_str(), FALSE));
  const std::wstring record = folders.InProgram(L"console_calls.txt");
  // Words close to the switch are not it; the restart of an unknown service does nothing.
  EXPECT_EQ(folders.Run(L"/RUNGUARDS RUNGUARD /R=NoSuchServiceHere"), 0u);

  const ULONGLONG started = GetTickCount64();
  EXPECT_EQ(folders.Run(L"/unknown /RunGuard"), 0u);
  EXPECT_GE(GetTickCount64() - started, 950u);  // the pause comes before the guard starts
  // The stand-in makes its record and then writes into it: wait for what it wrote.
  ASSERT_TRUE(WaitFor([&] { return !ReadBytes(record).empty(); }, 10000));
  // One start, without arguments: a guard started by the first run would have written first.
  EXPECT_EQ(ReadBytes(record), "[]\n");
}

}  // namespace
}  // namespace dwtest
