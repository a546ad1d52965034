// vtrefresh.dll through its exports, as the suite's programs bind them: the settings it stores, an
// update pass run on its worker thread with the handler's codes ending in 9, the history read back,
// and a cancelled download.
#include <gtest/gtest.h>

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "LocalServer.h"
#include "OutsideExports.h"
#include "RunProcess.h"
#include "ScratchFolder.h"
#include "SettingsStore.h"
#include "VtRefreshApi.h"

namespace dwtest {
namespace {

constexpr wchar_t kKey[] = L"\\Software\\DialWard Tests\\Refresh Library";


// What the library reported, in order.
struct Reports {
  // Guards codes, which the library's worker thread fills through Handler while the test reads it.
  std::mutex lock;
  std::vector<std::pair<int, std::wstring>> codes;
  // A manual-reset event stays set, so a wait that begins after code 9 has arrived still succeeds;
  // SetUp has to reset it for the next test.
  HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The code that Handler answers with 1, the request to stop. With 1 here, the next progress
  // report ends the transfer.
  int stopAtCode = 0;
};
// Global because the library calls Handler as a plain function, with no argument that could carry
// a test object.
Reports gReports;

int32_t WINAPI Handler(int32_t code, const wchar_t* text) {
  std::lock_guard guard(gReports.lock);
  gReports.codes.emplace_back(code, text ? text : L"<null>");
  // The event is set after the code is stored, so a test woken by it finds the entry for code 9 in
  // the list.
  if (code == 9) SetEvent(gReports.finished);
  return code == gReports.stopAtCode ? 1 : 0;
}

class RefreshLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Environment(L"DW_TEST_HTTP_PORT").empty()) << "run through with_http_server.sh";
    ASSERT_TRUE(dll_.Loaded());
    ASSERT_TRUE(api_.Complete());
    ASSERT_TRUE(scratch_.Created());
    dw::test::RunProcess(L"reg.exe delete \"HKLM" + std::wstring(kKey) + L"\" /f");
    // The key is chosen before anything is stored, so the settings of these tests stay out of the
    // suite's real ones.
    ASSERT_TRUE(api_.SetRegistryKey(kKey));
    ASSERT_EQ(api_.SetUpdateTemporaryPath((scratch_.Path() + L"\\").c_str()), 1);
    ASSERT_EQ(api_.SetUpdateHandler(&Handler), 1);
    ASSERT_TRUE(WriteBytes(Served(L"test.txt"), "ok"));
    // The installation's own update server: the local one.
    ASSERT_TRUE(WriteSetting(L"Corporate", L"|YES|"));
    ASSERT_TRUE(WriteSetting(L"ServerURL", L"|" + ServerAddress() + L"/test.txt|"));
    std::lock_guard guard(gReports.lock);
    // Cleared as the last step of the preparation, so each test begins with an empty list and an
    // event that is not set.
    gReports.codes.clear();
    gReports.stopAtCode = 0;
    ResetEvent(gReports.finished);
  }
  void TearDown() override { dw::test::RunProcess(L"reg.exe delete \"HKLM" + std::wstring(kKey) + L"\" /f"); }

  // A value no export writes, stored the way the library's settings store keeps it.
  bool WriteSetting(const std::wstring& name, const std::wstring& text) {
    // Created as not removable, the configuration file stays inactive and the store below goes to
    // the registry. That store knows nothing of the library's own state, so it needs the same key
    // set again.
    dw::update::TConfigINI notPortable(L"", false);
    dw::update::TSettingsStore store(notPortable);
    store.SetRegistryKey(kKey);
    return store.Write(dw::update::Store::Settings, name, text);
  }
  // Texts handed out by the library must go back to it through FreeMemUpdate, so the text is
  // copied first and then released. The pointer must not be used after this call; a null gives an
  // empty text.
  std::wstring Take(wchar_t* text) {
    std::wstring copy = text ? text : L"";
    api_.FreeMemUpdate(text);
    return copy;
  }
  std::vector<int> Codes() {
    std::lock_guard guard(gReports.lock);
    std::vector<int> codes;
    for (const auto& [code, text] : gReports.codes) {
      if (code != 1) codes.push_back(code);  // transfer progress comes as often as data does
    }
    return codes;
  }

  // The order of these members matters: api_ takes its functions from dll_, so the library has to
  // be loaded first and unloaded last.
  OutsideLibrary dll_{L"vtrefresh.dll"};
  BoundExports<dw::update::Exports> api_{dll_};
  TempFolder scratch_;
};

TEST_F(RefreshLibraryTest, SettingsAreStoredAndReadBack) {
  EXPECT_EQ(Take(api_.GetRegistryKey()), kKey);
  // Incomplete proxy data stores nothing.
  EXPECT_FALSE(api_.SetProxy(1, L"proxy.local", 0, L"", L""));
  // The low 16 bits carry the port and bit 16 turns authentication on: 8080 | 65536 = 73616. With
  // authentication on, an empty password makes the data incomplete.
  EXPECT_FALSE(api_.SetProxy(1, L"proxy.local", 8080 | (1u << 16), L"user", L""));
  dw::update::ProxyRecord proxy{};
  EXPECT_EQ(api_.GetProxy(&proxy), 0);
  ASSERT_TRUE(api_.SetProxy(1, L"proxy.local", 8080 | (1u << 16), L"user", L"pass"));
  ASSERT_EQ(api_.GetProxy(&proxy), 1);
  EXPECT_EQ(proxy.UseProxy, 1);
  EXPECT_EQ(proxy.UseAuthentication, 1);
  EXPECT_EQ(proxy.Port, 8080);
  // The texts in the record belong to the caller after GetProxy, so each is released through Take.
  EXPECT_EQ(Take(proxy.Host), L"proxy.local");
  EXPECT_EQ(Take(proxy.User), L"user");
  EXPECT_EQ(Take(proxy.Password), L"pass");
  // Stored protected: the value holds no plain password.
  dw::update::TConfigINI notPortable(L"", false);
  // A separate store reads the raw value, since GetProxy would return the password already
  // unprotected.
  dw::update::TSettingsStore raw(notPortable);
  raw.SetRegistryKey(kKey);
  const std::wstring stored = raw.Read(dw::update::Store::Settings, L"Connection");
  EXPECT_NE(stored.find(L"|user|dpapi:"), std::wstring::npos) << std::string(stored.begin(), stored.end());
  EXPECT_EQ(stored.find(L"pass"), std::wstring::npos);
  // Only the submit option on: one marker and the empty field.
  ASSERT_TRUE(api_.SetDownload(1u << 24));
  dw::update::DownloadOptions options{};
  ASSERT_EQ(api_.GetDownload(&options), 1);
  // Bit 24, the lowest bit of the top byte, comes back as this option alone; the sum below is 0
  // only if the other three are off.
  EXPECT_EQ(options.SubmitCrashReports, 1);
  EXPECT_EQ(options.AllLanguages + options.HelpFiles + options.Betas, 0);
  EXPECT_EQ(Take(api_.GetLanguage()), L"en-us");
  ASSERT_TRUE(api_.SetAccount(L"  user ", L" code "));
  dw::update::AccountRecord account{};
  ASSERT_TRUE(api_.GetAccount(&account));
  EXPECT_EQ(Take(account.User), L"user");
  EXPECT_EQ(Take(account.Code), L"code");
  ASSERT_TRUE(api_.SetReplaceList(L"C:\\Suite\\vtdwsentry.exe;C:\\Suite\\vthost.exe"));
  const std::wstring list = Take(api_.GetReplaceList());
  EXPECT_NE(list.find(L"VTCTXMENU.DLL;"), std::wstring::npos);
  // Entries come back in upper case, each closed by a semicolon although the given list had none
  // at its end. They join built-in entries such as VTCTXMENU.DLL instead of replacing them.
  EXPECT_NE(list.find(L"C:\\SUITE\\VTDWSENTRY.EXE;C:\\SUITE\\VTHOST.EXE;"), std::wstring::npos);
  EXPECT_EQ(api_.SetUpdateTemporaryPath(L"C:\\no such folder\\"), -1);
  // The empty text is handed out for nothing and released as nothing.
  wchar_t* empty = api_.GetUpdateLog_Details(1);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(*empty, L'\0');
  api_.FreeMemUpdate(empty);
  // Giving one pointer to both release functions works only because this empty text is no
  // allocation; a real text must be released once.
  api_.FreeLocalString(empty);
}

TEST_F(RefreshLibraryTest, AThreadedUpdateRunsOnTheWorkerAndEndsWithCode9) {
  const std::string content = "a new language";
  const std::string target = "update-test-output\\xx-test.lng";
  ASSERT_TRUE(ServeOneFileUpdate(L"xx-test.lng", target, content));
  ASSERT_TRUE(api_.SetUpdateLog((scratch_ / L"update.db3").c_str(), 1));
  const std::wstring installed = OutsideLibrary::ExeFolder() + L"update-test-output\\xx-test.lng";
  // An old copy would let the content check pass without any installation.
  DeleteFileW(installed.c_str());

  // The return value 1 says only that the worker has started; the result arrives later through
  // Handler, with code 9.
  ASSERT_EQ(api_.ThGetCustomUpdate((ServerAddress() + L"/update.ini?code=secret").c_str(), 0, 1), 1);
  ASSERT_EQ(WaitForSingleObject(gReports.finished, 60000), WAIT_OBJECT_0);
  EXPECT_EQ(ReadBytes(installed), content);
  const std::vector<int> expected = {10, 2, 3, 4, 5, 9};
  EXPECT_EQ(Codes(), expected);
  {
    std::lock_guard guard(gReports.lock);
    EXPECT_EQ(gReports.codes.back().second, L"1");
  }
  const int32_t session = api_.GetUpdateLogSize();
  ASSERT_GT(session, 0);
  EXPECT_EQ(api_.GetUpdateLog_Result(session), 1);
  EXPECT_EQ(api_.GetUpdateLog_FilesCount(session), 1);
  // Files of a session are counted from 1. For this content of 14 bytes the text ends in "|14",
  // after the path relative to the program's folder.
  EXPECT_EQ(Take(api_.GetUpdateLog_Details(api_.GetUpdateLog_DetailsID(session, 1))),
            L"1|1|" + std::wstring(target.begin(), target.end()) + L"|" + std::to_wstring(content.size()));
  EXPECT_EQ(api_.UpdateLog_RemoveItem(session), 1);
  EXPECT_EQ(api_.GetUpdateLog_Result(session), 0);
  DeleteFileW(installed.c_str());
  // RemoveDirectoryW removes only an empty folder, so the file has to be deleted first.
  RemoveDirectoryW((OutsideLibrary::ExeFolder() + L"update-test-output").c_str());
}

TEST_F(RefreshLibraryTest, CancellingStopsTheDownloadAndStillReportsCode9) {
  ASSERT_EQ(api_.ThGetIniFile((ServerAddress() + L"/trickle/400").c_str(), (scratch_ / L"slow.ini").c_str()), 1);
  // Wait until bytes flow, then cancel as the console's Cancel does.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard guard(gReports.lock);
      if (!gReports.codes.empty() && gReports.codes.back().first == 1) break;
    }
    Sleep(25);
  }
  gReports.stopAtCode = 1;
  ASSERT_EQ(WaitForSingleObject(gReports.finished, 30000), WAIT_OBJECT_0);
  std::lock_guard guard(gReports.lock);
  // A cancelled run still ends with code 9, but with the text "0" where a successful update gives
  // "1". Programs can thus wait for code 9 in both cases.
  EXPECT_EQ(gReports.codes.back(), std::make_pair(9, std::wstring(L"0")));
  EXPECT_FALSE(FileExists(scratch_ / L"slow.ini"));
}

TEST_F(RefreshLibraryTest, SynchronousCallsWaitForTheirResult) {
  ASSERT_TRUE(WriteBytes(Served(L"status.ini"), "[General]\r\nstatus=7\r\n"));
  EXPECT_EQ(api_.GetStatus((ServerAddress() + L"/status.ini").c_str()), 7);
  // A missing file gives -1, so it cannot be confused with a status such as the 7 above.
  EXPECT_EQ(api_.GetStatus((ServerAddress() + L"/missing.ini").c_str()), -1);
  ASSERT_TRUE(WriteBytes(Served(L"hello.txt"), "hello"));
  EXPECT_EQ(Take(api_.GetString((ServerAddress() + L"/hello.txt").c_str())), L"hello");
  // The result is the number of bytes saved, 5 for "hello". The folder "sub" does not exist
  // beforehand; the call creates it.
  EXPECT_EQ(api_.GetIniFile((ServerAddress() + L"/hello.txt").c_str(), (scratch_ / L"sub\\hello.ini").c_str()), 5);
  EXPECT_EQ(ReadBytes(scratch_ / L"sub\\hello.ini"), "hello");
  EXPECT_TRUE(api_.TerminateUpdateThread());
}

}  // namespace
}  // namespace dwtest
