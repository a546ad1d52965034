// An update pass that a client runs through the service with the update table's pipe commands: the
// service loads the update library, the pass fetches the signed list and the changed file from a
// local server and installs it into the service's own folder, and every progress report arrives on
// the client's message pipe, ending with code 9.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "ConsoleService.h"
#include "LocalServer.h"
#include "PipeClient.h"
#include "Polling.h"
#include "RunProcess.h"
#include "ScratchFolder.h"
#include "SettingsStore.h"

namespace dwtest {
namespace {

constexpr wchar_t kKey[] = L"\\Software\\DialWard Tests\\Service Update";
constexpr uint8_t kUpdateReport = 11;  // the message that carries an update handler code

// A setting the pass reads, stored the way the update library keeps it.
bool WriteSetting(const std::wstring& name, const std::wstring& text) {
  dw::update::TConfigINI notPortable(L"", false);
  dw::update::TSettingsStore store(notPortable);
  store.SetRegistryKey(kKey);
  return store.Write(dw::update::Store::Settings, name, text);
}

// The handler codes the client was sent, transfer progress (code 1) left out.
std::vector<int> ReportedCodes(PipeClient& client) {
  std::vector<int> codes;
  for (const std::wstring& message : client.Messages()) {
    if (message.size() < 2 || message[0] != kUpdateReport || message[1] == 1) continue;
    codes.push_back(message[1]);
  }
  return codes;
}

TEST(UpdateThroughService, AClientsPassRunsInTheServiceWithProgressOnItsMessagePipe) {
  ASSERT_FALSE(Environment(L"DW_TEST_HTTP_PORT").empty()) << "run through with_http_server.sh";
  const std::string content = "served through the service";
  ASSERT_TRUE(ServeOneFileUpdate(L"xx-service.lng", "update-service-output\\xx-service.lng", content));
  const std::wstring installed = dw::test::ProgramFolder() + L"update-service-output\\xx-service.lng";
  DeleteFileW(installed.c_str());
  TempFolder temporary;
  ASSERT_TRUE(temporary.Created());
  dw::test::RunProcess(L"reg.exe delete \"HKLM" + std::wstring(kKey) + L"\" /f");
  // The installation's own update server: the local one.
  ASSERT_TRUE(WriteSetting(L"Corporate", L"|YES|"));
  ASSERT_TRUE(WriteSetting(L"ServerURL", L"|" + ServerAddress() + L"/update.ini|"));

  ConsoleService service;
  ASSERT_TRUE(service.Ready());
  PipeClient client;
  ASSERT_TRUE(client.Connect(L"UPDATER@tester@box"));
  client.Request(62);  // the service loads the update library
  EXPECT_EQ(client.Request(59, {kKey}), L"-1");
  EXPECT_EQ(client.Request(49, {temporary.Path() + L"\\"}), L"1");
  ASSERT_EQ(client.Request(54, {ServerAddress() + L"/update.ini", L"False", L"True"}), L"-1");  // with languages
  EXPECT_EQ(client.Request(54, {ServerAddress() + L"/update.ini", L"False", L"False"}), L"0") << "one job at a time";

  ASSERT_TRUE(WaitFor([&] { return !ReportedCodes(client).empty() && ReportedCodes(client).back() == 9; }, 60000));
  EXPECT_EQ(ReportedCodes(client), (std::vector<int>{10, 2, 3, 4, 5, 9}));
  EXPECT_EQ(client.Messages().back().substr(2), L"|1") << "the pass succeeded";
  EXPECT_EQ(ReadBytes(installed), content);
  EXPECT_EQ(client.Request(92), L"0") << "the job has ended";
  EXPECT_TRUE(service.Running());

  DeleteFileW(installed.c_str());
  RemoveDirectoryW((dw::test::ProgramFolder() + L"update-service-output").c_str());
  dw::test::RunProcess(L"reg.exe delete \"HKLM" + std::wstring(kKey) + L"\" /f");
}

}  // namespace
}  // namespace dwtest
