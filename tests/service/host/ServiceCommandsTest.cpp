// The commands a client sends most: registry values (with the service's rights only under the
// product key), engine and quarantine calls forwarded to the libraries with their handler
// messages, and the IDS log.
#include <gtest/gtest.h>

#include <string>

#include "ConsoleService.h"
#include "PipeClient.h"
#include "RunProcess.h"
#include "ScratchFolder.h"

namespace dwtest {
namespace {

constexpr wchar_t kProductKey[] = L"\\Software\\Tessaly Software\\Vantrel DialWard";

std::wstring Folder() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

// The exit code is dropped, so deleting a key that does not exist is no failure for a test that
// clears up first.
std::string Reg(const std::wstring& arguments) { return dw::test::RunProcess(L"reg.exe " + arguments).output; }

class ServiceCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.Ready());
    ASSERT_TRUE(client_.Connect(L"COMMANDS@tester@box"));
  }
  // Declared before client_ and so destroyed after it: the client closes its pipes and joins its
  // thread while this object still exists.
  ConsoleService service_;
  PipeClient client_;
};

TEST_F(ServiceCommandsTest, BinaryValuesUnderTheProductKeyAreStoredAsGiven) {
  const std::wstring key = std::wstring(kProductKey) + L"\\Settings";
  // The client masks; the service stores the code units as bytes, without a terminator.
  EXPECT_EQ(client_.Request(2, {key, L"ProtocolTest", L"AB"}), L"");
  EXPECT_EQ(client_.Request(1, {key, L"ProtocolTest"}), L"AB");
  const std::string stored = Reg(L"query \"HKLM" + key + L"\" /v ProtocolTest");
  EXPECT_NE(stored.find("REG_BINARY"), std::string::npos) << stored;
  // reg.exe prints the raw bytes: A and B are the units 0041 and 0042, low byte first, so 41 00 42
  // 00.
  EXPECT_NE(stored.find("41004200"), std::string::npos) << stored;
  EXPECT_EQ(client_.Request(1, {key, L"NoSuchValue"}), L"");
  // Code 5 takes a root first, here HKEY_LOCAL_MACHINE in hexadecimal after a dollar sign. Its
  // reply is empty, so only the next read shows that the value is gone.
  EXPECT_EQ(client_.Request(5, {L"$80000002", key, L"ProtocolTest"}), L"");
  EXPECT_EQ(client_.Request(1, {key, L"ProtocolTest"}), L"");
}

TEST_F(ServiceCommandsTest, StringValuesAndListsElsewhereAreTheClientsOwn) {
  const std::wstring key = L"Software\\DialWard Protocol Test";
  const std::wstring root = std::to_wstring(0x80000001u);  // HKEY_CURRENT_USER
  Reg(L"delete \"HKCU\\" + key + L"\" /f");
  EXPECT_EQ(client_.Request(6, {root, key}), L"");
  EXPECT_EQ(client_.Request(4, {root, key, L"A", L"first"}), L"");
  EXPECT_EQ(client_.Request(4, {root, key, L"B", L"second"}), L"");
  EXPECT_EQ(client_.Request(3, {root, key, L"A"}), L"first");
  // Names are enclosed in bars, yet the key without values gave an empty text above, not a single
  // bar.
  EXPECT_EQ(client_.Request(6, {root, key}), L"|A|B|");
  EXPECT_NE(Reg(L"query \"HKCU\\" + key + L"\" /v B").find("second"), std::string::npos);
  EXPECT_EQ(client_.Request(5, {root, key, L"A"}), L"");
  EXPECT_EQ(client_.Request(6, {root, key}), L"|B|");
  // A root that is no predefined key does nothing.
  EXPECT_EQ(client_.Request(3, {L"12345", key, L"B"}), L"");
  Reg(L"delete \"HKCU\\" + key + L"\" /f");
}

TEST_F(ServiceCommandsTest, EngineCallsRunInTheServiceAndReportThroughMessages) {
  EXPECT_EQ(client_.Request(61), L"");
  const std::wstring dialer = Folder() + L"dialer_ras.exe";
  EXPECT_EQ(client_.Request(94, {dialer}), L"1");
  EXPECT_EQ(client_.Request(94, {Folder() + L"clean.exe"}), L"0");
  EXPECT_EQ(client_.Request(45, {dialer}), L"Heuristic.Dialer.RAS");
  EXPECT_EQ(client_.Request(45, {Folder() + L"clean.exe"}), L"");
  EXPECT_EQ(client_.Request(32, {L"exe"}), L"-1");
  EXPECT_EQ(client_.Request(34), L"|EXE|");
  EXPECT_EQ(client_.Request(33), L"-1");

  // A scan: the engine's messages reach this client while the request runs.
  EXPECT_EQ(client_.Request(8, {dialer}), L"1");
  // The client's thread records a message before answering it, so whatever the engine waited for
  // is here once the scan's reply has come.
  const auto messages = client_.Messages();
  const std::wstring fileMessage = std::wstring(1, CodeUnit(1)) + CodeUnit(1) + dialer + L"|";
  // Adding CodeUnit(0) as a single wchar_t keeps it in the string even if it is a NUL, at which a
  // literal would be cut off.
  const std::wstring detection = std::wstring(1, CodeUnit(2)) + CodeUnit(0) + L"|" + dialer + L"|Heuristic.Dialer.RAS|" +
                                 CodeUnit(1) + L"|";
  EXPECT_NE(std::find(messages.begin(), messages.end(), fileMessage), messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(), detection), messages.end());

  // Answering a file message with a stop ends the scan.
  client_.SetAnswer([](const std::wstring& message) { return message[0] == CodeUnit(1) && message[1] == CodeUnit(1) ? L"1" : L"0"; });
  // The folder holds dialer_ras.exe, which the single scan counted as 1, so 0 shows that the stop
  // came before any detection was counted.
  EXPECT_EQ(client_.Request(7, {L"|" + Folder() + L"|"}), L"0");
}

TEST_F(ServiceCommandsTest, EngineSettingsAreEachClientsOwn) {
  // Only this client sends 61, yet the other and later clients scan as well: the engine serves all
  // three connections, and only the settings are kept apart.
  EXPECT_EQ(client_.Request(61), L"");
  PipeClient other;
  ASSERT_TRUE(other.Connect(L"OTHER@tester@box"));
  const std::wstring dialer = Folder() + L"dialer_ras.exe";
  // One client white-lists the dialer and changes its lists and settings word.
  EXPECT_EQ(client_.Request(30, {dialer}), L"1");
  EXPECT_EQ(client_.Request(32, {L"scr"}), L"-1");
  EXPECT_EQ(client_.Request(35, {L"txt"}), L"-1");
  EXPECT_EQ(client_.Request(17, {L"40"}), L"1");
  // Two settings now keep the dialer out, the white list and the SCR list. They are lifted one at
  // a time further down, by 29 and then by 33, and only then does the scan give 1 again.
  EXPECT_EQ(client_.Request(8, {dialer}), L"0");
  EXPECT_EQ(client_.Request(34), L"|SCR|");
  EXPECT_EQ(client_.Request(37), L"|TXT|");
  EXPECT_EQ(client_.Request(18), L"40");
  // The other client's settings and scans are untouched, and what it changes stays its own.
  EXPECT_EQ(other.Request(34), L"");
  EXPECT_EQ(other.Request(37), L"");
  EXPECT_EQ(other.Request(18), L"41");
  EXPECT_EQ(other.Request(8, {dialer}), L"1");
  // This hides the dialer from the other client alone: client_ still gets a count of 1 at the end
  // of its own steps.
  EXPECT_EQ(other.Request(28, {L"False", L"True", L"True"}), L"-1");
  EXPECT_EQ(other.Request(8, {dialer}), L"0");
  EXPECT_EQ(client_.Request(29), L"1");
  EXPECT_EQ(client_.Request(8, {dialer}), L"0");  // still only its ".scr" files
  EXPECT_EQ(client_.Request(33), L"-1");
  EXPECT_EQ(client_.Request(8, {dialer}), L"1");
  // A client that comes later starts from the service's own settings.
  PipeClient later;
  ASSERT_TRUE(later.Connect(L"LATER@tester@box"));
  EXPECT_EQ(later.Request(18), L"41");
  EXPECT_EQ(later.Request(8, {dialer}), L"1");
}

TEST_F(ServiceCommandsTest, ProcessQueriesAnswerForProcessesTheClientCanSee) {
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  const std::wstring pid = std::to_wstring(GetCurrentProcessId());
  // The two paths may differ in letter case, so case is ignored; a missing reply becomes an empty
  // text and fails the comparison.
  EXPECT_EQ(_wcsicmp(client_.Request(64, {pid}).value_or(L"").c_str(), self.c_str()), 0);
  std::wstring modules = client_.Request(169, {pid}).value_or(L"");
  CharUpperW(modules.data());
  EXPECT_NE(modules.find(L"KERNEL32.DLL"), std::wstring::npos) << modules;
  EXPECT_EQ(client_.Request(64, {L"0"}), L"");
  // For process 0 the path is empty but the module list is a lone bar, unlike the registry list,
  // which is empty when there are no names.
  EXPECT_EQ(client_.Request(169, {L"0"}), L"|");
}

TEST_F(ServiceCommandsTest, QuarantineCallsGoToTheLibraryLoadedLast) {
  EXPECT_EQ(client_.Request(102), L"");
  TempFolder scratch;
  ASSERT_TRUE(scratch.Created());
  EXPECT_EQ(client_.Request(25, {scratch / L"quarantine"}), L"1");
  const std::wstring victim = scratch / L"victim.exe";
  // A copy is quarantined, because other tests scan dialer_ras.exe in its own folder.
  ASSERT_TRUE(CopyFileW((Folder() + L"dialer_ras.exe").c_str(), victim.c_str(), FALSE));
  EXPECT_EQ(client_.Request(31, {L"0", victim, L"Heuristic.Dialer.RAS", L"3", L"1"}), L"1");
  EXPECT_EQ(client_.Request(23), L"1");
  EXPECT_EQ(client_.Request(24), L"1");
  EXPECT_EQ(client_.Request(40, {L"0"}), victim);
  EXPECT_EQ(client_.Request(41, {L"0"}), L"Heuristic.Dialer.RAS");
  EXPECT_EQ(client_.Request(42, {L"0"}), L"3");
  // "True" is passed as -1, which marks the entry submitted.
  EXPECT_EQ(client_.Request(44, {L"0", L"True"}), L"-1");
  EXPECT_NE(client_.Request(43, {L"0"}), L"0");
  EXPECT_EQ(client_.Request(27, {L"0", L""}), L"1");
  // The reply is checked against the disk as well: the file must stand at its old path.
  EXPECT_TRUE(GetFileAttributesW(victim.c_str()) != INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(client_.Request(38, {L"0"}), L"-1");
}

// This client is one of the suite's programs but no monitor; Wine makes it an administrator.
TEST_F(ServiceCommandsTest, IdsLogIsTheServicesOwnFileAndOnlyMonitorsChangeIt) {
  const std::wstring elsewhere = L"C:\\windows\\temp\\elsewhere.db3";
  DeleteFileW(elsewhere.c_str());
  // Whatever path the client names, the service opens its one file in its Logs folder.
  EXPECT_EQ(client_.Request(131, {elsewhere}), L"-1");
  EXPECT_EQ(GetFileAttributesW(elsewhere.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(client_.Request(131, {Folder() + L"Logs\\ids test.db3"}), L"-1");
  EXPECT_EQ(GetFileAttributesW((Folder() + L"Logs\\ids test.db3").c_str()), INVALID_FILE_ATTRIBUTES);
  const std::wstring last = *client_.Request(133);
  // No row added, deleted, cleared or trimmed away by a client that is no monitor.
  EXPECT_EQ(client_.Request(139, {L"42", L"C:\\DIALER.EXE", L"77", L"1"}), L"0");
  EXPECT_EQ(client_.Request(141), L"0");
  EXPECT_EQ(client_.Request(140, {last}), L"0");
  EXPECT_EQ(client_.Request(140, {L"1 OR 1=1"}), L"0");
  EXPECT_EQ(client_.Request(142, {L"IDSLogs", L"5"}), L"-1");
  EXPECT_EQ(client_.Request(133), last);
  EXPECT_EQ(client_.Request(135, {L"999999"}), L"");
}

TEST_F(ServiceCommandsTest, ProgramsAndServicesAreOnlyTheSuitesOwn) {
  EXPECT_EQ(client_.Request(74, {L"C:\\windows\\system32\\shell32.dll", L"/s"}), L"0");
  EXPECT_EQ(client_.Request(74, {L"engine.dll", L"/s /i:evil"}), L"0");
  // Spooler is the print service of Windows, so it is not the suite's to restart.
  EXPECT_EQ(client_.Request(75, {L"Spooler"}), L"0");
  EXPECT_EQ(client_.Request(70), L"1");  // still connected: a refused restart does not end the client
}

}  // namespace
}  // namespace dwtest
