// update.ini as outside input: the list read from the server's bytes, and every entry refused whose
// path could leave the program folder or whose size or digest is not what it claims to be.
#include <gtest/gtest.h>

#include <string>

#include "UpdateIni.h"

namespace dwtest {
namespace {

using dw::update::IniText;
using dw::update::IsSafeRelativePath;
using dw::update::ReadUpdateList;
using dw::update::UpdateIniError;

// The two halves differ only in letter case. The first test expects the digest back all in upper
// case, so the mix shows that the reader normalizes it.
constexpr char kMd5[] = "0123456789abcdef0123456789ABCDEF";

// Builds one numbered section with CRLF line ends. The path goes in exactly as given, into both
// path and URL, so a test can pass a hostile one. The default size and digest are acceptable,
// which lets a case spoil a single field.
std::string Entry(int number, const std::string& path, const std::string& size = "10",
                  const std::string& md5 = kMd5) {
  return "[" + std::to_string(number) + "]\r\npath=" + path + "\r\nname=File " + std::to_string(number) +
         "\r\ndesc=Program - 1.2.3\r\nsize=" + size + "\r\nmd5=" + md5 + "\r\nURL=http://127.0.0.2/" + path + "\r\n";
}

dw::update::UpdateList Read(const std::string& text) {
  // A text that fails to parse is reported and gives an empty list instead of being dereferenced.
  // The check is an EXPECT because ASSERT macros can't be used in a function that returns a value.
  const auto ini = IniText::Parse(text, dw::update::kMaxUpdateIniBytes);
  EXPECT_TRUE(ini);
  return ini ? ReadUpdateList(*ini) : dw::update::UpdateList{};
}

TEST(UpdateIniTest, TheListIsReadWithItsGeneralValues) {
  // The text starts with a UTF-8 byte order mark, which must not hide the first section. The
  // second [General] at the end carries status=7, yet Status has to stay 0: a repeated section
  // doesn't override the first.
  const auto list = Read("\xEF\xBB\xBF[General]\r\nstatus=0\r\nnum=2\r\nbase=20260101\r\n" + Entry(1, "vthost.exe") +
                         Entry(2, "Signatures/20261201.sig", "5") + "[General]\r\nstatus=7\r\n");
  ASSERT_EQ(list.Error, UpdateIniError::None);
  EXPECT_EQ(list.Status, 0);
  EXPECT_EQ(list.Base, 20260101);
  ASSERT_EQ(list.Entries.size(), 2u);
  EXPECT_EQ(list.Entries[0].Path, L"vthost.exe");
  EXPECT_EQ(list.Entries[0].Md5, L"0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(list.Entries[0].Description, L"Program - 1.2.3");
  // The list may write "/" but the entry comes back with "\\".
  EXPECT_EQ(list.Entries[1].Path, L"Signatures\\20261201.sig");
  EXPECT_EQ(list.Entries[1].Size, 5u);
  // Without status the server refused: 9.
  EXPECT_EQ(Read("[General]\r\nnum=0\r\n").Status, 9);
}

TEST(UpdateIniTest, EntriesThatCouldLeaveTheirFolderOrLieAboutThemselvesRefuseTheList) {
  struct Case {
    const char* what;
    std::string entry;
  };
  // Each case spoils one field and keeps the rest acceptable. "Languages/../../evil.dll" goes one
  // folder down and two up, so it ends above the program folder. "C:evil.dll" is relative to the
  // current folder of drive C. The last digest has the right 32 characters and fails only for its
  // final "g".
  const Case cases[] = {
      {"parent folder", Entry(1, "..\\..\\Windows\\system32\\evil.dll")},
      {"parent folder inside", Entry(1, "Languages/../../evil.dll")},
      {"drive", Entry(1, "C:\\Windows\\evil.dll")},
      {"drive-relative", Entry(1, "C:evil.dll")},
      {"absolute", Entry(1, "\\Windows\\evil.dll")},
      {"UNC", Entry(1, "\\\\server\\share\\evil.dll")},
      {"stream", Entry(1, "vthost.exe:payload")},
      {"device", Entry(1, "Languages\\NUL.lng")},
      {"trailing dots", Entry(1, "Languages\\...\\evil.dll")},
      {"empty path", Entry(1, "")},
      {"size not a number", Entry(1, "vthost.exe", "12kB")},
      {"negative size", Entry(1, "vthost.exe", "-5")},
      {"short md5", Entry(1, "vthost.exe", "10", "0123")},
      {"md5 not hexadecimal", Entry(1, "vthost.exe", "10", "0123456789abcdef0123456789abcdeg")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto list = Read("[General]\r\nstatus=0\r\nnum=1\r\n" + c.entry);
    EXPECT_EQ(list.Error, UpdateIniError::BadEntry);
    EXPECT_EQ(list.BadEntry, 1);
    EXPECT_TRUE(list.Entries.empty());
  }
}

TEST(UpdateIniTest, SizesAndCountsAreBounded) {
  // No entry follows the count, so a search for section 1 would end in BadEntry. TooManyEntries
  // shows that the count is checked before any entry is looked up.
  EXPECT_EQ(Read("[General]\r\nstatus=0\r\nnum=2000000000\r\n").Error, UpdateIniError::TooManyEntries);
  // A count beyond the entries present refuses the list at the first missing one.
  EXPECT_EQ(Read("[General]\r\nstatus=0\r\nnum=2\r\n" + Entry(1, "a.dll")).Error, UpdateIniError::BadEntry);
  // One byte over the limit is enough for Parse to refuse the text.
  const std::string huge(dw::update::kMaxUpdateIniBytes + 1, ';');
  EXPECT_FALSE(IniText::Parse(huge, dw::update::kMaxUpdateIniBytes));
  EXPECT_TRUE(IsSafeRelativePath(L"Languages\\de-de.lng"));
  EXPECT_TRUE(IsSafeRelativePath(L"Skins/alert.jpg"));
}

}  // namespace
}  // namespace dwtest
