// The update library's settings store: scrambled values under its registry key as other programs
// (reg.exe) see them, values in a foreign form removed, the plain language value, and the
// configuration file taking the values of a portable installation.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "MachineKey.h"
#include "RunProcess.h"
#include "ScratchFolder.h"
#include "SettingsStore.h"

namespace dwtest {
namespace {

using dw::update::Store;
using dw::update::TConfigINI;
using dw::update::TSettingsStore;

constexpr wchar_t kKey[] = L"\\Software\\DialWard Tests\\Update Settings";

std::string Reg(const std::wstring& arguments) { return dw::test::RunProcess(L"reg.exe " + arguments).output; }
// Whether reg.exe finds the key (and value, when one is named).
bool RegFinds(const std::wstring& arguments) { return dw::test::RunProcess(L"reg.exe query " + arguments).exitCode == 0; }

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Created());
    Reg(L"delete \"HKLM" + std::wstring(kKey) + L"\" /f");
  }
  void TearDown() override { Reg(L"delete \"HKLM" + std::wstring(kKey) + L"\" /f"); }

  TempFolder scratch_;
};

TEST_F(SettingsStoreTest, ValuesAreScrambledBinaryTextsUnderTheRegistryKey) {
  TConfigINI config(scratch_.Path() + L"\\", false);
  TSettingsStore store(config);
  EXPECT_EQ(store.RegistryKey(), L"\\Software\\Tessaly Software\\Vantrel");
  store.SetRegistryKey(kKey);
  ASSERT_TRUE(store.Write(Store::Settings, L"Account", L"|user|code|"));
  EXPECT_EQ(store.Read(Store::Settings, L"Account"), L"|user|code|");
  // What is stored is the text's code units XOR-combined with the machine key's, as bytes.
  const std::wstring masked = dw::MaskText(L"|");
  char expected[8] = {};
  snprintf(expected, sizeof(expected), "%02X%02X", masked[0] & 0xFF, (masked[0] >> 8) & 0xFF);
  const std::string shown = Reg(L"query \"HKLM" + std::wstring(kKey) + L"\\Settings\" /v Account");
  EXPECT_TRUE(RegFinds(L"\"HKLM" + std::wstring(kKey) + L"\\Settings\" /v Account"));
  EXPECT_NE(shown.find("REG_BINARY"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("7C00"), std::string::npos) << shown;  // no plain "|"
  EXPECT_NE(shown.find(expected), std::string::npos) << shown;

  ASSERT_TRUE(store.Write(Store::News, L"News1", L"|Text|http://127.0.0.1/|1|"));
  EXPECT_EQ(store.Read(Store::News, L"News1"), L"|Text|http://127.0.0.1/|1|");
  EXPECT_EQ(store.Read(Store::Settings, L"Missing"), L"");
  ASSERT_TRUE(store.Write(Store::Versions, L"VTHOST.EXE", L"|0A|1.0|"));
  ASSERT_TRUE(store.DeleteVersions());
  EXPECT_EQ(store.Read(Store::Versions, L"VTHOST.EXE"), L"");
}

TEST_F(SettingsStoreTest, ASettingInAForeignFormIsRemoved) {
  TConfigINI config(scratch_.Path() + L"\\", false);
  TSettingsStore store(config);
  store.SetRegistryKey(kKey);
  ASSERT_TRUE(store.Write(Store::Settings, L"Account", L"user|code"));
  EXPECT_EQ(store.Read(Store::Settings, L"Account"), L"");
  EXPECT_FALSE(RegFinds(L"\"HKLM" + std::wstring(kKey) + L"\\Settings\" /v Account"));
  // Other keys keep what they hold.
  ASSERT_TRUE(store.Write(Store::Policies, L"user", L"7"));
  EXPECT_EQ(store.Read(Store::Policies, L"user"), L"7");
}

TEST_F(SettingsStoreTest, TheLanguageIsAPlainValueWithADefault) {
  TConfigINI config(scratch_.Path() + L"\\", false);
  TSettingsStore store(config);
  store.SetRegistryKey(kKey);
  EXPECT_EQ(store.Language(), L"en-us");
  ASSERT_TRUE(store.SetLanguage(L" de-de "));
  EXPECT_EQ(store.Language(), L"de-de");
  EXPECT_NE(Reg(L"query \"HKLM" + std::wstring(kKey) + L"\" /v Language").find("REG_SZ"), std::string::npos);
  store.SetRegistryKey(L"");
  EXPECT_TRUE(store.SetLanguage(L"fr-fr"));  // no key: nothing is written
  EXPECT_EQ(store.Language(), L"en-us");
}

TEST_F(SettingsStoreTest, APortableInstallationKeepsItsValuesInItsConfigurationFile) {
  TConfigINI config(scratch_.Path() + L"\\", true);
  TSettingsStore store(config);
  store.SetRegistryKey(kKey);
  ASSERT_TRUE(store.Write(Store::Settings, L"LastScan", L"|1700000000|2|"));
  EXPECT_EQ(store.Read(Store::Settings, L"LastScan"), L"|1700000000|2|");
  EXPECT_FALSE(RegFinds(L"\"HKLM" + std::wstring(kKey) + L"\\Settings\""));
  // The language stays in the registry.
  ASSERT_TRUE(store.SetLanguage(L"de-de"));
  EXPECT_EQ(store.Language(), L"de-de");
}

}  // namespace
}  // namespace dwtest
