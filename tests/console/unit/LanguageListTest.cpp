// The language choice's list: which language files are offered, their texts and their order.
#include "LanguageList.h"

#include <gtest/gtest.h>

#include "ScratchFolder.h"

namespace {

using dw::console::LanguageEntry;
using dw::console::ListLanguages;

// Each test works in a temporary folder of its own, so the list contains just the files that the
// test wrote. If the folder cannot be created, the test body does not run.
class LanguageListTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.Created()); }

  void WriteLanguage(const std::wstring& fileName, const std::wstring& version, const std::wstring& language,
                     const std::wstring& local) {
    // The first call creates the folder and later calls find it there, so the result is not
    // checked. A real failure shows in the write that follows.
    CreateDirectoryW((folder_ / L"Languages").c_str(), nullptr);
    ASSERT_TRUE(dwtest::WriteUtf16(folder_ / (L"Languages\\" + fileName),
                                   L"[languageinfo]\r\nversion=" + version + L"\r\nlanguage=" + language +
                                       L"\r\nlanguagelocal=" + local + L"\r\n[DialWard]\r\nmsgYes=Yes\r\n"));
  }

  dwtest::TempFolder folder_;
};

TEST_F(LanguageListTest, MissingFolderGivesAnEmptyList) {
  // The program folder exists here but has no Languages folder in it, which counts as no languages
  // and not as an error.
  EXPECT_TRUE(ListLanguages(folder_.Path()).empty());
  EXPECT_TRUE(ListLanguages(L"").empty());
}

TEST_F(LanguageListTest, ListsVersionTwoAndLaterSortedByText) {
  // A file is offered if its version starts with a number of at least 2, its name is a language
  // tag and it ends in .lng. The version "9" shows that the part after the dot may be missing.
  // Each of the other files breaks one of these rules, so a rule that is lost adds an entry to the
  // list.
  WriteLanguage(L"en-us.lng", L"2.1", L"English", L"English");
  WriteLanguage(L"de-de.lng", L"3.0", L"German", L"Deutsch");
  WriteLanguage(L"fr-fr.lng", L"9", L"French", L"Fran\u00e7ais");
  WriteLanguage(L"it-it.lng", L"1.0", L"Italian", L"Italiano");     // too old
  WriteLanguage(L"es-es.lng", L"", L"Spanish", L"Espa\u00f1ol");      // no version
  WriteLanguage(L"nl-nl.lng", L"v2", L"Dutch", L"Nederlands");       // not a digit first
  WriteLanguage(L"pt br.lng", L"2.0", L"Portuguese", L"Portugu\u00eas");  // not a language tag
  WriteLanguage(L"cs-cz.lng.bak", L"2.0", L"Czech", L"\u010ce\u0161tina");  // not a language file
  ASSERT_TRUE(dwtest::WriteUtf16(folder_ / L"Languages\\broken.lng", L"no sections at all"));
  ASSERT_TRUE(CreateDirectoryW((folder_ / L"Languages\\folder.lng").c_str(), nullptr));

  const std::vector<LanguageEntry> entries = ListLanguages(folder_.Path());
  ASSERT_EQ(entries.size(), 3u);
  // The order follows the displayed text, not the code: German comes last although de-de would be
  // first by code.
  EXPECT_EQ(entries[0].code, L"en-us");
  EXPECT_EQ(entries[0].text, L"English (English)");
  EXPECT_EQ(entries[1].code, L"fr-fr");
  EXPECT_EQ(entries[1].text, L"French (Fran\u00e7ais)");
  EXPECT_EQ(entries[2].code, L"de-de");
  EXPECT_EQ(entries[2].text, L"German (Deutsch)");
}

TEST_F(LanguageListTest, LongNamesAreCut) {
  WriteLanguage(L"xx.lng", L"2.0", std::wstring(5000, L'a'), L"b");
  const std::vector<LanguageEntry> entries = ListLanguages(folder_.Path() + L"\\");
  ASSERT_EQ(entries.size(), 1u);
  // The language name is cut to 64 characters before the local name is added, so the part in
  // brackets stays visible. The folder is passed with a closing backslash here, and a tag without
  // a region is accepted.
  EXPECT_EQ(entries[0].text, std::wstring(64, L'a') + L" (b)");
}

}  // namespace
