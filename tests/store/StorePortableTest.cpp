// A portable installation (the program folder on the removable drive R: that the test prefix maps):
// the settings a user program stores go to "config.ini" beside it, where the update library of the
// same folder reads them, so the proxy the console's dialog stores is the one the updates use. A
// read-only configuration file is reported as a setting not stored.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "Handle.h"
#include "ProductRegistry.h"
#include "StoreTestSupport.h"

namespace {

using storetest::Probe;

constexpr wchar_t kProxyValue[] = L"|ID_PROXY||proxy.portable|3128|||ID_BASIC|";

class PortableStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetDriveTypeW(L"R:\\"), static_cast<UINT>(DRIVE_REMOVABLE)) << "the test prefix maps R: as removable";
    folder_ = L"R:\\store-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(folder_.c_str(), nullptr);
    for (const wchar_t* file : {L"store_probe.exe", L"vtrefresh.dll"}) {
      ASSERT_TRUE(CopyFileW((dw::test::ProgramFolder() + file).c_str(), (folder_ + file).c_str(), FALSE)) << file;
    }
  }
  void TearDown() override {
    for (const wchar_t* file : {L"store_probe.exe", L"vtrefresh.dll", L"config.ini"}) DeleteFileW((folder_ + file).c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  std::wstring IniString(const wchar_t* section, const wchar_t* key) const {
    wchar_t text[256] = {};
    GetPrivateProfileStringW(section, key, L"", text, 256, (folder_ + L"config.ini").c_str());
    return text;
  }
  std::wstring folder_;
};

TEST_F(PortableStore, TheStoredProxyIsTheOneTheUpdateLibraryReads) {
  EXPECT_EQ(Probe(folder_, L"where").output, "registry portable\n");
  const auto set = Probe(folder_, L"set Connection \"" + std::wstring(kProxyValue) + L"\"");
  ASSERT_EQ(set.exitCode, 0u) << set.output;
  EXPECT_EQ(IniString(L"Connection", L"Server"), L"proxy.portable");
  EXPECT_EQ(IniString(L"Connection", L"Port"), L"3128");
  EXPECT_EQ(dw::ReadSetting(L"Connection").find(L"proxy.portable"), std::wstring::npos) << "the registry is left alone";
  EXPECT_EQ(Probe(folder_, L"proxy").output, "proxy 1 proxy.portable 3128\n");
  EXPECT_EQ(Probe(folder_, L"get Connection").output, "|ID_PROXY||proxy.portable|3128|||ID_BASIC|\n");
}

// The file cannot be written while another program holds it without sharing (as on write-protected
// media; a read-only attribute does not stop the root account these tests run as under Wine).
TEST_F(PortableStore, AConfigurationFileThatCannotBeWrittenIsReported) {
  ASSERT_EQ(Probe(folder_, L"set Connection \"" + std::wstring(kProxyValue) + L"\"").exitCode, 0u);
  {
    dw::ScopedHandle held(CreateFileW((folder_ + L"config.ini").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    const auto refused = Probe(folder_, L"set Connection \"|ID_PROXY||other.host|8080|||ID_BASIC|\"");
    EXPECT_EQ(refused.exitCode, 2u) << refused.output;
  }
  EXPECT_EQ(IniString(L"Connection", L"Server"), L"proxy.portable") << "the old setting stays in effect";
  // Once the file can be written again, so is the setting.
  EXPECT_EQ(Probe(folder_, L"set Connection \"|ID_PROXY||other.host|8080|||ID_BASIC|\"").exitCode, 0u);
  EXPECT_EQ(IniString(L"Connection", L"Server"), L"other.host");
}

}  // namespace
