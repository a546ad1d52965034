// A portable installation: a suite program and vtrefresh.dll on a removable drive (the test
// prefix maps R: as a floppy drive) keep their settings in "config.ini" beside them, spread over
// its sections as the file's mapping has it, with the secret fields protected; the registry gets
// none of them.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "RunProcess.h"
#include "ScratchFolder.h"

namespace dwtest {
namespace {

// The leading backslash lets the key be appended directly to "HKLM" for reg.exe; the host gets it
// in the same form.
constexpr wchar_t kKey[] = L"\\Software\\DialWard Tests\\Portable";
constexpr wchar_t kInstallation[] = L"R:\\DialWard portable";

std::wstring ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// Returns "<missing>" when the file, section or key is absent, which keeps that case apart from a
// key with an empty value.
std::wstring Key(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
  wchar_t buffer[1024] = {};
  GetPrivateProfileStringW(section, key, L"<missing>", buffer, 1024, file.c_str());
  return buffer;
}

TEST(PortableInstallation, SettingsGoToTheConfigurationFileBesideTheProgram) {
  ASSERT_EQ(GetDriveTypeW(L"R:\\"), static_cast<UINT>(DRIVE_REMOVABLE)) << "the test prefix maps R: as removable";
  const std::wstring folder = std::wstring(kInstallation) + L"\\";
  // Leftovers of an earlier run would make CreateDirectoryW fail, and an old config.ini could
  // satisfy the checks below.
  RemoveTree(kInstallation);
  ASSERT_TRUE(CreateDirectoryW(kInstallation, nullptr));
  for (const wchar_t* file : {L"portable_host.exe", L"vtrefresh.dll"}) {
    ASSERT_TRUE(CopyFileW((ExeFolder() + file).c_str(), (folder + file).c_str(), FALSE));
  }
  // The result is ignored because reg.exe fails when the key does not exist. Without this step an
  // old key could spoil the registry check at the end.
  dw::test::RunProcess(L"reg.exe delete \"HKLM" + std::wstring(kKey) + L"\" /f");

  const auto run = dw::test::RunProcess(L"\"" + folder + L"portable_host.exe\" \"" + kKey + L"\"");
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  // The host prints the secrets in plain form, while the file checked below holds them only in
  // protected form.
  EXPECT_NE(run.output.find("proxy proxy.local 8080 user s3cret-pass\r\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("account someone code-123\r\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("download 1\r\n"), std::string::npos) << run.output;

  const std::wstring config = folder + L"config.ini";
  EXPECT_EQ(Key(config, L"Connection", L"UseProxyServer"), L"1");
  EXPECT_EQ(Key(config, L"Connection", L"Authentication"), L"1");
  EXPECT_EQ(Key(config, L"Connection", L"Server"), L"proxy.local");
  EXPECT_EQ(Key(config, L"Connection", L"Port"), L"8080");
  EXPECT_EQ(Key(config, L"Connection", L"UserName"), L"user");
  // rfind with position 0 looks only at the start of the text, so it serves as a prefix test.
  EXPECT_EQ(Key(config, L"Connection", L"Password").rfind(L"dpapi:", 0), 0u) << "the password is protected";
  EXPECT_EQ(Key(config, L"Download", L"SuiteNetwork"), L"1");
  EXPECT_EQ(Key(config, L"Account", L"User"), L"someone");
  EXPECT_EQ(Key(config, L"Account", L"Pasword").rfind(L"dpapi:", 0), 0u) << "the code is protected";
  const std::string bytes = ReadBytes(config);
  for (const char* secret : {"s3cret-pass", "code-123"}) {
    // The file is UTF-16, where an ASCII character is followed by a zero byte: "co" is stored as
    // 63 00 6F 00. Searching for the narrow text would find nothing even if the secret were there.
    // The search covers the whole file, not just the two protected keys.
    std::string wide;
    for (const char* c = secret; *c; ++c) wide += std::string{*c, '\0'};
    EXPECT_EQ(bytes.find(wide), std::string::npos) << secret << " stored in the clear";
  }

  const auto query = dw::test::RunProcess(L"reg.exe query \"HKLM" + std::wstring(kKey) + L"\\Settings\"");
  // reg.exe returns a code other than 0 when the key does not exist, which is the wanted outcome
  // here.
  EXPECT_NE(query.exitCode, 0u) << "nothing in the registry: " << query.output;
  RemoveTree(kInstallation);
}

}  // namespace
}  // namespace dwtest
