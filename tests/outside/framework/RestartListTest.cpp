// The restart list and the update status over a program folder made for each case.
#include <gtest/gtest.h>

#include <string>

#include "RestartList.h"
#include "ScratchFolder.h"

namespace dw::framework {
namespace {

class RestartListTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.Created()); }
  // The functions under test are given the folder with its closing backslash, which the test adds
  // here.
  std::wstring Folder() const { return folder_.Path() + L"\\"; }
  void Write(const wchar_t* name, std::string_view bytes) { ASSERT_TRUE(dwtest::WriteBytes(folder_ / name, bytes)); }

  dwtest::TempFolder folder_;
};

// Spaces around a name are trimmed and blank lines skipped. Full paths, a leading backslash, any
// ".." part and a "|", which separates the names in the result, each drop the line.
TEST_F(RestartListTest, PlainNamesInsideTheFolderAreListedAndOthersDropped) {
  Write(L"restart.txt",
        "vtdwsentry.exe\r\n  vtdialward.exe  \r\n\r\ntools\\vtswap.exe\nC:\\Windows\\notepad.exe\n"
        "\\root.exe\n..\\up.exe\ntools\\..\\..\\x.exe\na|b.exe\n");
  EXPECT_EQ(RestartList(Folder()), L"|vtdwsentry.exe|vtdialward.exe|tools\\vtswap.exe|");
}

TEST_F(RestartListTest, AUtf16FileIsReadAsWell) {
  const std::wstring text = L"\xFEFFvtdialward.exe\r\nvtdwassist.exe";
  // The length is passed explicitly because the UTF-16 bytes contain zeros, at two bytes per unit.
  Write(L"restart.txt", std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * 2));
  EXPECT_EQ(RestartList(Folder()), L"|vtdialward.exe|vtdwassist.exe|");
}

TEST_F(RestartListTest, WithoutAUsableListTheGuardIsRestarted) {
  EXPECT_EQ(RestartList(Folder()), kDefaultRestartList);
  // A file whose every line is dropped counts the same as no file.
  Write(L"restart.txt", "..\\elsewhere.exe\r\n");
  EXPECT_EQ(RestartList(Folder()), kDefaultRestartList);
}

// An .old engine.dll or vthost.exe gives 2 and outranks the 1 for vtdialward.exe; letter case does
// not matter.
TEST_F(RestartListTest, OldModulesTellWhatMustRestart) {
  struct Case {
    std::vector<const wchar_t*> files;
    int status;
  };
  const Case cases[] = {
      {{}, 0},
      {{L"vtdialward.exe", L"engine.dll"}, 0},
      {{L"vtdialward.exe.old"}, 1},
      {{L"vtdialward.exe.old", L"Engine.DLL.old"}, 2},
      {{L"vthost.exe.old"}, 2},
  };
  for (const Case& c : cases) {
    // Each case gets a new folder, as an .old file left from one case would change the next.
    dwtest::TempFolder folder;
    ASSERT_TRUE(folder.Created());
    for (const wchar_t* file : c.files) ASSERT_TRUE(dwtest::WriteBytes(folder / file, "x"));
    EXPECT_EQ(UpdateStatus(folder.Path() + L"\\"), c.status) << c.files.size();
  }
}

}  // namespace
}  // namespace dw::framework
