// The configuration file of a portable installation: settings values spread over INI keys and
// rebuilt from them, unmapped values kept whole, and the file's own bookkeeping.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "ConfigIni.h"
#include "ScratchFolder.h"

namespace dwtest {
namespace {

using dw::update::TConfigINI;

class ConfigIniTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.Created()); }

  std::wstring Folder() const { return scratch_.Path() + L"\\"; }
  std::wstring Key(const wchar_t* section, const wchar_t* key) const {
    wchar_t buffer[256] = {};
    GetPrivateProfileStringW(section, key, L"<missing>", buffer, 256, (Folder() + L"config.ini").c_str());
    return buffer;
  }

  TempFolder scratch_;
};

TEST_F(ConfigIniTest, AFirstStartCreatesTheFileAndTheLastCountsItsSections) {
  {
    TConfigINI config(Folder(), true);
    ASSERT_TRUE(config.Active());
    EXPECT_EQ(Key(L"General", L"Language"), L"en-us");
    EXPECT_EQ(Key(L"General", L"SectionsCount"), L"1");
    ASSERT_TRUE(config.Write(L"LastScan", L"|1700000000|3|"));
    ASSERT_TRUE(config.Write(L"Account", L"|user|secret|"));
  }
  EXPECT_EQ(Key(L"General", L"SectionsCount"), L"3");
  // The file is Unicode: a text outside the ANSI code page comes back as written.
  TConfigINI again(Folder(), true);
  ASSERT_TRUE(again.Write(L"News", L"|\u041D\u043E\u0432\u043E\u0441\u0442\u0438 \u2713|"));
  EXPECT_EQ(again.Read(L"News"), L"|\u041D\u043E\u0432\u043E\u0441\u0442\u0438 \u2713|");
}

TEST_F(ConfigIniTest, ValuesAreSpreadOverKeysAndReadBackAsTheyWere) {
  TConfigINI config(Folder(), true);
  struct Case {
    const wchar_t* name;
    std::wstring value;
    std::wstring readBack;
  };
  const Case cases[] = {
      {L"Connection", L"|ID_PROXY||h|8080|||ID_BASIC|", L"|ID_PROXY||h|8080|||ID_BASIC|"},
      {L"Download", L"|ID_LANGUAGES|ID_BETAS|ID_SUBMITNAMES||", L"|ID_LANGUAGES||ID_BETAS|ID_SUBMITNAMES||"},
      // Only the last option, as the library writes it: the markers before it are not there at all.
      {L"Download", L"|ID_SUBMITFILES||", L"|||||ID_SUBMITFILES|"},
      {L"News1", L"|Read this|http://127.0.0.1/n|1700000000|", L"|Read this|http://127.0.0.1/n|1700000000|"},
      // A date that is no number is stored as 0.
      {L"News2", L"|Other|http://127.0.0.1/o|soon|", L"|Other|http://127.0.0.1/o|0|"},
      // An unmapped name, such as a file's version entry, is kept whole.
      {L"VTHOST.EXE", L"|0123ABCD|1.0.0.0|", L"|0123ABCD|1.0.0.0|"},
      {L"FilterList", L"|C:\\A\\| B |", L"|C:\\A\\|B|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(config.Write(c.name, c.value));
    EXPECT_EQ(config.Read(c.name), c.readBack);
  }
  EXPECT_EQ(Key(L"Connection", L"UseProxyServer"), L"1");
  EXPECT_EQ(Key(L"Connection", L"Authentication"), L"0");
  EXPECT_EQ(Key(L"Connection", L"Server"), L"h");
  EXPECT_EQ(Key(L"Connection", L"Port"), L"8080");
  EXPECT_EQ(Key(L"Connection", L"UserName"), L"<missing>");
  EXPECT_EQ(Key(L"Connection", L"Basic"), L"1");
  EXPECT_EQ(Key(L"News2", L"Date"), L"0");
  EXPECT_EQ(Key(L"General", L"VTHOST.EXE"), L"|0123ABCD|1.0.0.0|");
  EXPECT_EQ(Key(L"WhiteList", L"2"), L"B");
}

TEST_F(ConfigIniTest, StrictNumbersEndTheWriteAndMissingSectionsReadEmpty) {
  TConfigINI config(Folder(), true);
  EXPECT_EQ(config.Read(L"TimeDelta"), L"");
  ASSERT_TRUE(config.Write(L"TimeDelta", L"|-3600|"));
  ASSERT_TRUE(config.Write(L"TimeDelta", L"|later|"));
  EXPECT_EQ(config.Read(L"TimeDelta"), L"|-3600|");
  // A value whose first field is empty reads as no value.
  ASSERT_TRUE(config.Write(L"Account", L"||code|"));
  EXPECT_EQ(config.Read(L"Account"), L"");
}

TEST_F(ConfigIniTest, WithoutARemovableDriveNothingIsWritten) {
  TConfigINI config(Folder(), false);
  EXPECT_FALSE(config.Active());
  EXPECT_FALSE(config.Write(L"LastScan", L"|1|2|"));
  EXPECT_EQ(config.Read(L"LastScan"), L"");
  EXPECT_EQ(GetFileAttributesW((Folder() + L"config.ini").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace dwtest
