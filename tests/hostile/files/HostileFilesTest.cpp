// An attacking client outside the suite's folder against the real service
// ("vthost.exe /console vtdialward" in suite\, with a genuine monitor beside it): it cannot make the
// service delete through a link planted in the service account's temporary folder, create a file
// outside the service's Logs folder, or change the shared IDS log; the monitor still logs and reads
// and the attacker stays served.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConsoleService.h"
#include "FileSystem.h"
#include "Handle.h"
#include "Links.h"
#include "PipeClient.h"
#include "Polling.h"
#include "ProductRegistry.h"
#include "RegistryText.h"
#include "RunProcess.h"
#include "ScratchFolder.h"

namespace dwtest {
namespace {

std::wstring Suite() { return dw::test::ProgramFolder() + L"suite\\"; }

// Where the service keeps its Logs: the HKLM "Folders" value when set, else the suite's "Logs".
std::wstring LogsFolder() {
  dw::ScopedKey key;
  std::wstring subkey = dw::ProductSubkey(L"Folders");
  subkey.erase(0, subkey.find_first_not_of(L'\\'));
  std::wstring configured;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_QUERY_VALUE, key.Receive()) == ERROR_SUCCESS) {
    configured = dw::ReadStringValue(key.Get(), L"Logs");
  }
  return dw::WithBackslash(configured.empty() ? Suite() + L"Logs" : configured);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The monitor's replies, one per request given.
std::vector<std::wstring> AsMonitor(const std::vector<std::wstring>& requests) {
  std::wstring commandLine = L"\"" + Suite() + L"ids_monitor.exe\"";
  for (const auto& request : requests) commandLine += L" \"" + request + L"\"";
  const auto result = dw::test::RunProcess(commandLine, 30000);
  std::vector<std::wstring> replies;
  size_t start = 0;
  for (size_t end; (end = result.output.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = result.output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("reply ", 0) == 0) replies.emplace_back(line.begin() + 6, line.end());
  }
  return replies;
}

class HostileFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = L"C:\\" + UniqueName(L"dwhostile");
    ASSERT_TRUE(CreateDirectoryW(scratch_.c_str(), nullptr));
  }
  void TearDown() override {
    for (const auto& link : links_) RemoveLink(link);
    dw::RemoveFolderTree(scratch_);
  }
  void Link(const std::wstring& link, const std::wstring& target) {
    ASSERT_TRUE(MakeFolderLink(link, target)) << "no link could be made";
    links_.push_back(link);
  }
  std::wstring scratch_;
  std::vector<std::wstring> links_;
};

TEST_F(HostileFilesTest, LoadingTheUpdateLibraryDeletesNothingThroughALink) {
  const std::wstring accountVttemp = dw::TemporaryFolder() + L"vttemp";
  const std::wstring ownVttemp = Suite() + L"Temp\\vttemp";
  // The account's %TEMP%\vttemp is a link, or a real folder with a link below it; in both layouts
  // the service's own vttemp holds a stale download and a link too.
  for (const bool linkAtTop : {true, false}) {
    SCOPED_TRACE(linkAtTop ? "vttemp itself a link" : "a link below vttemp");
    RemoveLink(accountVttemp);
    dw::RemoveFolderTree(accountVttemp);
    ASSERT_FALSE(Exists(accountVttemp));
    const std::wstring victim = scratch_ + (linkAtTop ? L"\\victim-top" : L"\\victim-below");
    const std::wstring ownVictim = victim + L"-own";
    ASSERT_TRUE(FillVictim(victim));
    ASSERT_TRUE(FillVictim(ownVictim));
    if (linkAtTop) {
      Link(accountVttemp, victim);
    } else {
      ASSERT_TRUE(CreateDirectoryW(accountVttemp.c_str(), nullptr));
      ASSERT_TRUE(CreateDirectoryW((accountVttemp + L"\\sub").c_str(), nullptr));
      Link(accountVttemp + L"\\sub\\deeper", victim);
    }
    ASSERT_TRUE(dw::ForceFolder(ownVttemp));
    ASSERT_TRUE(WriteBytes(ownVttemp + L"\\stale.bin", "an earlier pass"));
    const std::wstring ownLink = ownVttemp + L"\\planted";
    RemoveLink(ownLink);
    Link(ownLink, ownVictim);

    ConsoleService service(Suite());
    ASSERT_TRUE(service.Ready());
    PipeClient attacker;
    ASSERT_TRUE(attacker.Connect(L"ATTACKER@mallory@box"));
    EXPECT_EQ(attacker.Request(62), L"");
    // The library cleaned its own folder (the stale download went) ...
    EXPECT_TRUE(WaitFor([&] { return !Exists(ownVttemp + L"\\stale.bin"); }, 10000));
    // ... and nothing that a link led to, there or in the account's temporary folder.
    EXPECT_TRUE(AllVictimFilesThere(victim));
    EXPECT_TRUE(AllVictimFilesThere(ownVictim));
    EXPECT_EQ(attacker.Request(70), L"1");  // still served
    EXPECT_TRUE(service.Running());
    RemoveLink(ownLink);
  }
  RemoveLink(accountVttemp);
  RemoveLink(accountVttemp + L"\\sub\\deeper");
  dw::RemoveFolderTree(accountVttemp);
}

TEST_F(HostileFilesTest, OpeningTheIdsLogCreatesNothingOutsideTheLogsFolder) {
  const std::wstring logs = LogsFolder();
  ASSERT_TRUE(dw::ForceFolder(logs));
  const std::wstring victim = scratch_ + L"\\victim";
  ASSERT_TRUE(FillVictim(victim));
  const std::wstring planted = logs + L"planted";
  RemoveLink(planted);
  Link(planted, victim);
  const std::wstring outside = scratch_ + L"\\outside.db3";
  const std::wstring system = L"C:\\windows\\system32\\dwhostile.db3";
  const std::wstring escaped = scratch_ + L"\\escaped.db3";
  // "<Logs>..\..\..": as many levels up as the Logs folder lies below the drive, then the scratch.
  std::wstring upward = logs;
  for (size_t i = 3; i < logs.size(); ++i) upward += logs[i] == L'\\' ? L"..\\" : L"";
  upward += scratch_.substr(3) + L"\\escaped.db3";
  ConsoleService service(Suite());
  ASSERT_TRUE(service.Ready());
  PipeClient attacker;
  ASSERT_TRUE(attacker.Connect(L"ATTACKER@mallory@box"));
  for (const std::wstring& path : {outside, system, upward, std::wstring(L"..\\..\\windows\\system32\\dwhostile.db3"),
                                   planted + L"\\evil.db3", logs + L"planted\\..\\..\\escaped.db3"}) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    // Wine makes this client an administrator, who may open the log: the service opens its own file.
    EXPECT_EQ(attacker.Request(131, {path}), L"-1");
  }
  EXPECT_FALSE(Exists(outside));
  EXPECT_FALSE(Exists(system));
  EXPECT_FALSE(Exists(escaped));
  EXPECT_FALSE(Exists(victim + L"\\evil.db3"));
  EXPECT_TRUE(AllVictimFilesThere(victim));
  EXPECT_TRUE(dw::IsExistingFile(logs + L"IDSLogs.db3"));
  EXPECT_EQ(attacker.Request(70), L"1");
  RemoveLink(planted);
}

TEST_F(HostileFilesTest, AClientThatIsNoMonitorCannotChangeTheIdsLog) {
  ConsoleService service(Suite());
  ASSERT_TRUE(service.Ready());
  const auto logged = AsMonitor({L"131|ignored.db3", L"139|42|C:\\MONITORED.EXE|77|253", L"133"});
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0], L"-1");
  EXPECT_EQ(logged[1], L"-1");
  const std::wstring last = logged[2];
  ASSERT_NE(last, L"0");

  PipeClient attacker;
  ASSERT_TRUE(attacker.Connect(L"ATTACKER@mallory@box"));
  // The table is open for this client too (Wine makes it an administrator, who may read) ...
  EXPECT_EQ(attacker.Request(131, {L"C:\\anything.db3"}), L"-1");
  EXPECT_EQ(attacker.Request(133), last);
  // ... but it is no monitor: every change is refused with the failure reply.
  EXPECT_EQ(attacker.Request(139, {L"33", L"C:\\FORGED.EXE", L"1", L"1"}), L"0");
  EXPECT_EQ(attacker.Request(140, {last}), L"0");
  EXPECT_EQ(attacker.Request(141), L"0");
  EXPECT_EQ(attacker.Request(142, {L"IDSLogs", L"1"}), L"-1");
  EXPECT_EQ(attacker.Request(133), last);
  EXPECT_EQ(attacker.Request(70), L"1");

  // The monitor finds its row, still logs, and the row limit was not set to 1 (its row stays).
  const auto read = AsMonitor({L"131|", L"133", L"135|" + last, L"136|" + last, L"139|65|C:\\NEXT.EXE|5|253",
                               L"135|" + last, L"133"});
  ASSERT_EQ(read.size(), 7u);
  EXPECT_EQ(read[1], last);
  EXPECT_EQ(read[2], L"42");
  EXPECT_EQ(read[3], L"C:\\MONITORED.EXE");
  EXPECT_EQ(read[4], L"-1");
  EXPECT_EQ(read[5], L"42");
  EXPECT_EQ(read[6], std::to_wstring(std::stoll(last) + 1));
  EXPECT_TRUE(service.Running());
}

}  // namespace
}  // namespace dwtest
