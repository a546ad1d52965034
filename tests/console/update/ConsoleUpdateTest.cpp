// Updates and suspect-file submissions through the console, end to end, against the local HTTP
// server (with_http_server.sh), which serves the update list the console asks for at
// "checkupdatev2/" and signs it with the build's test key.
#include <windows.h>

#include <gtest/gtest.h>
#include <zlib.h>
#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "ConfigurationDriver.h"
#include "ConsoleDriver.h"
#include "GuardDriver.h"
#include "EngineApi.h"
#include "Hash.h"
#include "SuiteOnLocalServer.h"
#include "ProductRegistry.h"
#include "ScratchFolder.h"

namespace {

using namespace consoletest;

// The console closes with this same line whether or not a file was installed, so tests that care
// about the difference also read the status lines.
constexpr wchar_t kCompleted[] = L"Update process was finished successfully.";
constexpr DWORD kUpdateLimitMs = 120000;

// Cuts each UTF-16 unit down to one char, which keeps ASCII text such as addresses intact but not
// other characters.
std::string Narrow8(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::string Md5Of(const std::string& bytes) { return Narrow8(dw::DigestText(dw::BytesMd5(bytes.data(), bytes.size()))); }

// The setting is stored between bars, as in "|1000|": the first bar is skipped and _wtoi64 stops
// at the closing one, giving 1000. An emptied value "||" has just two characters and counts as 0.
int64_t LastUpdated() {
  const std::wstring value = dw::ReadSetting(L"LastUpdated");
  return value.size() > 2 ? _wtoi64(value.substr(1).c_str()) : 0;
}

// Seconds since 1970 by the local clock, not UTC: SystemTimeToFileTime does not convert the time
// zone. The large constant is the distance from 1601, where FILETIME starts, to 1970 in 100 ns
// ticks, and ten million ticks make a second.
int64_t LocalNow() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  FILETIME file{};
  SystemTimeToFileTime(&local, &file);
  const uint64_t ticks = (static_cast<uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
  return static_cast<int64_t>((ticks - 116444736000000000ULL) / 10000000ULL);
}

// The texts of a submission package: magic "DWSUBMIT", version, inflated size, then a zlib stream
// of six counted UTF-16 texts and the file.
std::vector<std::wstring> PackageTexts(const std::string& upload) {
  // The package is searched for because the request may carry other bytes ahead of it. Its header
  // takes 16 bytes: 8 of magic, 4 of version and 4 of inflated size, so the size is at offset 12
  // and the zlib stream at 16.
  const size_t at = upload.find("DWSUBMIT");
  if (at == std::string::npos || upload.size() < at + 16) return {};
  uint32_t inflatedSize = 0;
  std::memcpy(&inflatedSize, upload.data() + at + 12, 4);
  // A damaged header could name a huge size, so anything above 64 MiB is turned down before memory
  // is set aside for it.
  if (inflatedSize > (64u << 20)) return {};
  std::string payload(inflatedSize, '\0');
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return {};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(upload.data() + at + 16));
  stream.avail_in = static_cast<uInt>(upload.size() - at - 16);
  stream.next_out = reinterpret_cast<Bytef*>(payload.data());
  stream.avail_out = inflatedSize;
  // The output buffer has exactly the stated size, so one call with Z_FINISH must reach the end of
  // the stream; a stream that is cut short or inflates to more gives another status. Bytes after
  // the stream's end are ignored.
  const int status = inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return {};
  std::vector<std::wstring> texts;
  size_t offset = 0;
  // Each count is in bytes, not characters: "Tester" has the count 12 and moves the offset by 4 +
  // 12 = 16. A payload that ends early yields fewer than six texts, or none if a count reaches
  // past its end, so callers check the number before they index. The file behind the texts is not
  // read.
  for (int i = 0; i < 6 && offset + 4 <= payload.size(); ++i) {
    uint32_t bytes = 0;
    std::memcpy(&bytes, payload.data() + offset, 4);
    offset += 4;
    if (offset + bytes > payload.size()) return {};
    texts.emplace_back(reinterpret_cast<const wchar_t*>(payload.data() + offset), bytes / sizeof(wchar_t));
    offset += bytes;
  }
  return texts;
}

class ConsoleUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dwtest::Environment(L"DW_TEST_HTTP_PORT").empty()) << "run through with_http_server.sh";
    dw::SetProductKey(dw::kDialWardProductKey);
    ASSERT_TRUE(dwtest::UseLocalServerForUpdates());
    // Two days old: the Security Status shows it stale; no delivery of quarantined files first.
    dw::WriteSetting(L"LastUpdated", L"|" + std::to_wstring(LocalNow() - 2 * 86400) + L"|");
    dw::WriteSetting(L"Download", L"|ID_LANGUAGES|ID_HELP|");
    dw::WriteSetting(L"News", L"||");
    CreateDirectoryW(dwtest::Served(L"files").c_str(), nullptr);
  }
  void TearDown() override {
    dwtest::ForgetLocalServerForUpdates();
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, dw::ProductSubkey(L"Settings").c_str(), L"Connection");
  }

  // The ASSERT leaves just this helper: when the write fails, the failure is recorded but the
  // calling test goes on.
  static void ServeList(const std::string& ini) {
    ASSERT_TRUE(dwtest::WriteBytes(dwtest::Served(L"checkupdatev2\\index"), ini));
  }

  // One file for `target` (inside the program folder), fetched from `url` (the served file when
  // empty).
  static std::string OneFileList(const std::string& target, const std::string& content, const std::string& url = {}) {
    const std::string served = url.empty() ? Narrow8(dwtest::Url(L"/files/update-file")) : url;
    return "[General]\r\nstatus=0\r\nnum=1\r\n[1]\r\npath=" + target + "\r\nname=Language\r\ndesc=Lang - 2.0\r\nsize=" +
           std::to_string(content.size()) + "\r\nmd5=" + Md5Of(content) + "\r\nURL=" + served + "\r\n";
  }

  // A program of the folder with a guard beside the console, with a newer build of it served as
  // the update (bytes after the image change the file, not the program); the original goes back
  // at the end.
  class NewerBuild {
   public:
    explicit NewerBuild(const wchar_t* name)
        : program_(guardtest::Folder() + L"idle-guard\\" + name),
          original_(dwtest::ReadBytes(program_)),
          replacement_(original_ + "a newer build") {
      served_ = !original_.empty() && dwtest::WriteBytes(dwtest::Served(L"files\\update-file"), replacement_);
      ServeList(OneFileList(Narrow8(name), replacement_));
    }
    ~NewerBuild() {
      WaitFor([&] { return dwtest::WriteBytes(program_, original_); }, 20000);
      DeleteFileW((program_ + L".old").c_str());
    }
    NewerBuild(const NewerBuild&) = delete;
    NewerBuild& operator=(const NewerBuild&) = delete;

    bool Served() const { return served_; }
    bool Installed() const { return dwtest::ReadBytes(program_) == replacement_; }

   private:
    const std::wstring program_;
    const std::string original_;
    const std::string replacement_;
    bool served_ = false;
  };

  // "Update Now" on the Security Status page; true once the closing line `closing` shows.
  static bool UpdateAndWait(HWND window, const std::wstring& closing) {
    Click(FindControl(window, L"Button", L"Update Now"));
    return WaitFor([&] { return Visible(FindControl(window, L"Static", closing)); }, kUpdateLimitMs);
  }

  // Answers the question the console asks after an update that moved modules aside; false when
  // it did not ask.
  static bool AnswerRestartQuestion(const ConsoleProcess& console, const wchar_t* answer) {
    const HWND box = TopWindow(console.Id(), L"TaMessageBox", nullptr, 20000);
    if (!box || !FindControl(box, L"Static",
                             L"Vantrel DialWard must be restarted to load the updated modules. Do you want to "
                             L"restart it now?")) {
      return false;
    }
    PostClick(FindControl(box, L"Button", answer));
    return WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 20000);
  }

  // The frame's status lines, a rich edit box (whatever its text).
  static std::wstring StatusLines(HWND window) {
    for (const Control& control : Controls(window)) {
      if (_wcsicmp(control.className.c_str(), L"RICHEDIT50W") == 0) return control.text;
    }
    return {};
  }
};

TEST_F(ConsoleUpdateTest, UpdateInstallsTheFileShowsItAndStoresTheTime) {
  const std::string content = "a new language";
  const std::wstring installed = guardtest::Folder() + L"update-test-output\\xx-test.lng";
  // A file left by an earlier run would make the check of the installed content pass without an
  // update.
  DeleteFileW(installed.c_str());
  ASSERT_TRUE(dwtest::WriteBytes(dwtest::Served(L"files\\update-file"), content));
  ServeList(OneFileList("update-test-output\\xx-test.lng", content));
  ConsoleProcess console;
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr);
  // Taken before the click, so a time stored by this update cannot be earlier; the check below
  // allows five seconds of slack. The value from SetUp is two days old and cannot pass by chance.
  const int64_t before = LocalNow();

  ASSERT_TRUE(UpdateAndWait(window, kCompleted)) << Narrow8(StatusLines(window));
  EXPECT_EQ(dwtest::ReadBytes(installed), content);
  const std::wstring lines = StatusLines(window);
  EXPECT_NE(lines.find(L"Downloading update information..."), std::wstring::npos);
  EXPECT_NE(lines.find(L"Downloading Language..."), std::wstring::npos) << Narrow8(lines);
  EXPECT_GE(LastUpdated(), before - 5);
  EXPECT_TRUE(Visible(FindControl(window, L"TLink", L"Back to the Security Status")));
  EXPECT_FALSE(Visible(FindControl(window, L"Button", L"Cancel")));
  DeleteFileW(installed.c_str());
  // RemoveDirectoryW removes an empty folder only, hence the file is deleted first.
  RemoveDirectoryW((guardtest::Folder() + L"update-test-output").c_str());
}

// The guard's own program is replaced while it runs: the console closes the guard for the
// update and starts the new program afterwards.
TEST_F(ConsoleUpdateTest, UpdateReplacingTheRunningGuardClosesItAndStartsItAgain) {
  const std::wstring folder = guardtest::Folder() + L"idle-guard\\";
  const NewerBuild build(L"vtdwsentry.exe");
  ASSERT_TRUE(build.Served());

  guardtest::GuardProcess guard(folder);
  ASSERT_TRUE(WaitFor([] { return guardtest::GuardProcess::Window() != nullptr; }, 60000)) << "no guard";
  {
    ConsoleProcess console(L"", folder);
    const HWND window = console.Window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(UpdateAndWait(window, kCompleted)) << Narrow8(StatusLines(window));
    // The guard's old program was moved aside: the console offers to start again. It goes on.
    EXPECT_TRUE(AnswerRestartQuestion(console, L"No"));
    EXPECT_FALSE(console.Ended(2000));
  }
  ASSERT_TRUE(guard.Ended(0)) << "the guard that ran was not closed";
  DWORD exitCode = 1;
  GetExitCodeProcess(guard.Handle(), &exitCode);
  EXPECT_EQ(exitCode, 0u) << "the guard was ended instead of closing itself";
  EXPECT_TRUE(build.Installed()) << "the guard's program was not replaced";
  EXPECT_TRUE(WaitFor([] { return guardtest::GuardProcess::Window() != nullptr; }, 60000))
      << "the new guard did not start";

  // The restarted guard is closed as the console closes it.
  if (const HWND restarted = guardtest::GuardProcess::Window()) PostMessageW(restarted, dw::guard::kMsgCloseGuard, 0, 0);
  EXPECT_TRUE(WaitFor([] { return guardtest::GuardProcess::Window() == nullptr; }, 60000));
}

// The console's own program is replaced while it runs (moved aside): "Yes" to the question ends
// this console and starts the new program.
TEST_F(ConsoleUpdateTest, UpdateOfTheRunningConsoleOffersToStartItAgain) {
  const std::wstring folder = guardtest::Folder() + L"idle-guard\\";
  const NewerBuild build(L"vtdialward.exe");
  ASSERT_TRUE(build.Served());

  ConsoleProcess console(L"", folder);
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(UpdateAndWait(window, kCompleted)) << Narrow8(StatusLines(window));
  EXPECT_TRUE(build.Installed()) << "the console's program was not replaced";
  ASSERT_TRUE(AnswerRestartQuestion(console, L"Yes")) << "no question";
  EXPECT_TRUE(console.Ended(30000)) << "the console did not close";
  HWND again = nullptr;
  DWORD againId = 0;
  EXPECT_TRUE(WaitFor(
      [&] {
        again = FindWindowW(kConsoleClass, nullptr);
        againId = 0;
        if (again) GetWindowThreadProcessId(again, &againId);
        return Visible(again) && againId != console.Id();
      },
      60000))
      << "the new console did not start";

  if (again) {
    dw::ScopedHandle process(OpenProcess(SYNCHRONIZE, FALSE, againId));
    PostMessageW(again, 1058, 0, 0);
    if (process) EXPECT_EQ(WaitForSingleObject(process.Get(), 60000), WAIT_OBJECT_0);
  }
}

TEST_F(ConsoleUpdateTest, UpdateThatInstallsNothingSaysSoAndStillStoresTheTime) {
  ServeList("[General]\r\nstatus=0\r\nnum=0\r\n");
  ConsoleProcess console;
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr);
  const int64_t before = LocalNow();
  ASSERT_TRUE(UpdateAndWait(window, kCompleted)) << Narrow8(StatusLines(window));
  EXPECT_NE(StatusLines(window).find(L"No updates available to download"), std::wstring::npos)
      << Narrow8(StatusLines(window));
  EXPECT_GE(LastUpdated(), before - 5);
  // The back link returns to the Security Status page with the menu usable again.
  Click(FindControl(window, L"TLink", L"Back to the Security Status"));
  EXPECT_TRUE(Visible(FindControl(window, L"Button", L"Update Now")));
  EXPECT_TRUE(IsWindowEnabled(FindControl(window, L"Button", L"Scan for dialers")));
}

TEST_F(ConsoleUpdateTest, ServerOutOfReachEndsWithTheConnectionErrorAndKeepsTheTime) {
  // This replaces the address from SetUp before the console starts. ServerURL still points to the
  // local server, so the connection test there can succeed and it is the update server itself that
  // is out of reach.
  dw::WriteSetting(L"UpdateServer", L"|http://127.0.0.2:1/|");
  ConsoleProcess console;
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr);
  const int64_t stored = LastUpdated();
  ASSERT_TRUE(UpdateAndWait(window, L"Could not connect to the update server. Please check your internet connection "
                                    L"or proxy settings."));
  EXPECT_EQ(LastUpdated(), stored);
}

// Both rounds run in one console process, so the corrected password has to take effect without a
// restart. The failing first round also shows that the proxy is really used, since the update
// server could be reached directly.
TEST_F(ConsoleUpdateTest, UpdateGoesThroughTheProxyEnteredInTheDialogOnlyWithItsCredentials) {
  ServeList("[General]\r\nstatus=0\r\nnum=0\r\n");
  const std::wstring port = dwtest::Environment(L"DW_TEST_PROXY_PORT");
  const std::wstring user = dwtest::Environment(L"DW_TEST_PROXY_USER");
  const std::wstring password = dwtest::Environment(L"DW_TEST_PROXY_PASSWORD");
  ConsoleProcess console;
  const ConfigurationPage page = OpenConfiguration(console);
  ASSERT_NE(page.window, nullptr);
  const int64_t stored = LastUpdated();

  // The proxy refuses a wrong password: the update cannot reach its server.
  ProxyDialog proxy = OpenProxyDialog(console, page.window);
  ASSERT_TRUE(proxy.Complete());
  Enter(proxy, true, true, L"127.0.0.1", port.c_str(), user.c_str(), L"not the password");
  Click(FindControl(proxy.dialog, L"Button", L"OK"));
  ASSERT_TRUE(AwaitClosed(proxy.dialog, page.window));
  Click(FindControl(page.window, L"Button", L"Security Status"));
  ASSERT_TRUE(UpdateAndWait(page.window, L"Could not connect to the update server. Please check your internet "
                                         L"connection or proxy settings."));
  EXPECT_EQ(LastUpdated(), stored);

  // The finished update still fills the window; going back makes the menu usable for the next
  // click.
  Click(FindControl(page.window, L"TLink", L"Back to the Security Status"));
  Click(FindControl(page.window, L"Button", L"Configuration"));
  proxy = OpenProxyDialog(console, page.window);
  ASSERT_TRUE(proxy.Complete());
  Enter(proxy, true, true, L"127.0.0.1", port.c_str(), user.c_str(), password.c_str());
  Click(FindControl(proxy.dialog, L"Button", L"OK"));
  ASSERT_TRUE(AwaitClosed(proxy.dialog, page.window));
  Click(FindControl(page.window, L"Button", L"Security Status"));
  EXPECT_TRUE(UpdateAndWait(page.window, kCompleted)) << Narrow8(StatusLines(page.window));
  // The refused round left the two-day-old time in place, so a later one can come from the second
  // round alone.
  EXPECT_GT(LastUpdated(), stored);
}

TEST_F(ConsoleUpdateTest, CancelStopsTheDownload) {
  // 2 000 bytes at one every 50 ms: a download that would take 100 s.
  ServeList(OneFileList("update-test-output\\slow.bin", std::string(2000, 't'), Narrow8(dwtest::Url(L"/trickle/2000"))));
  ConsoleProcess console;
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr);
  const int64_t stored = LastUpdated();
  Click(FindControl(window, L"Button", L"Update Now"));
  // Waiting for this line makes sure that Cancel interrupts the file's download and not the
  // request for the list.
  ASSERT_TRUE(WaitFor([&] { return StatusLines(window).find(L"Downloading Language...") != std::wstring::npos; },
                      kUpdateLimitMs));
  // The bar moves as the bytes come.
  const HWND bar = FindVisibleControl(window, L"msctls_progress32", L"");
  ASSERT_NE(bar, nullptr);
  // Twenty seconds are about 400 of the 2000 bytes, so the bar has time to move while most of the
  // download is still to come.
  EXPECT_TRUE(WaitFor([&] { return SendMessageW(bar, PBM_GETPOS, 0, 0) > 0; }, 20000));
  Click(FindControl(window, L"Button", L"Cancel"));
  // At least 80 of the 100 seconds should still be left, so a closing line within 30 seconds comes
  // from the cancelling and not from the download's end.
  EXPECT_TRUE(WaitFor([&] { return Visible(FindControl(window, L"Static", L"Update process was terminated.")); },
                      30000))
      << Narrow8(StatusLines(window));
  EXPECT_EQ(LastUpdated(), stored);
  EXPECT_FALSE(dwtest::FileExists(guardtest::Folder() + L"update-test-output\\slow.bin"));
}

TEST_F(ConsoleUpdateTest, SameNewsSlidesInOnce) {
  ServeList("[General]\r\nstatus=0\r\nnum=0\r\nnews1=Dialers on the rise\r\nnewslink1=http://news.example/1\r\n");
  ConsoleProcess console;
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(UpdateAndWait(window, kCompleted));
  const HWND box = TopWindow(console.Id(), L"TInfoBox", nullptr, 20000);
  ASSERT_NE(box, nullptr) << "the news did not show";
  // rfind with position 0 tests for a beginning: the stored news must start with the headline
  // followed by its link.
  EXPECT_EQ(dw::ReadSetting(L"News").rfind(L"|Dialers on the rise [url=", 0), 0u);
  PostClick(FindControl(box, L"TLink", L"Close"));
  // Destroyed or just hidden, both count as closed. The box has to be gone before the second
  // update, or the search below could find the old one.
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 20000));

  Click(FindControl(window, L"TLink", L"Back to the Security Status"));
  ASSERT_TRUE(UpdateAndWait(window, kCompleted));
  // Absence can be shown only by waiting, so the box gets three seconds in which it must not
  // appear.
  EXPECT_EQ(TopWindow(console.Id(), L"TInfoBox", nullptr, 3000), nullptr)
      << "the same news showed twice";
}

// A heuristic detection of a small file from `scratch`, put into the console's quarantine folder
// by the engine; the file's original path.
std::wstring QuarantineSuspect(const dwtest::TempFolder& scratch) {
  const std::wstring quarantine = guardtest::Folder() + L"Quarantine\\";
  dwtest::RemoveTree(quarantine);
  CreateDirectoryW(quarantine.c_str(), nullptr);
  static const HMODULE module = LoadLibraryW((guardtest::Folder() + L"engine.dll").c_str());
  dw::engine::Exports engine;
  if (!module || !engine.Bind(module).empty() || engine.SetQuarantineDirectoryPath(quarantine.c_str()) != 1) return {};
  const std::wstring suspect = scratch / L"suspect.exe";
  if (!dwtest::WriteBytes(suspect, "suspect bytes")) return {};
  return engine.RemoveInfection(1, suspect.c_str(), L"Heuristic.Dialer.RAS", 9, 1) == 1 ? suspect : std::wstring();
}

// "Submit file" for the first entry of the Quarantine page, the note dialog's three fields
// filled in and "Send now" pressed; the page's list.
HWND SubmitWithNote(const ConsoleProcess& console, HWND window, const wchar_t* name, const wchar_t* mail,
                    const wchar_t* note) {
  Click(FindControl(window, L"Button", L"Quarantine"));
  const HWND list = FindVisibleControl(window, L"SysListView32", L"");
  PostClick(FindVisibleControl(window, L"Button", L"Submit file"));
  const HWND notes = TopWindow(console.Id(), L"TAdditionalNotesForm", nullptr, 20000);
  std::vector<HWND> edits;
  for (const Control& control : Controls(notes)) {
    if (_wcsicmp(control.className.c_str(), L"Edit") == 0) edits.push_back(control.window);
  }
  if (!notes || edits.size() != 3) return nullptr;
  SendMessageW(edits[0], WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name));
  SendMessageW(edits[1], WM_SETTEXT, 0, reinterpret_cast<LPARAM>(mail));
  SendMessageW(edits[2], WM_SETTEXT, 0, reinterpret_cast<LPARAM>(note));
  PostClick(FindControl(notes, L"Button", L"Send now"));
  return list;
}

bool TemporaryCopyLeft(const std::wstring& name) {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  return dwtest::FileExists(std::wstring(temp) + name);
}

TEST_F(ConsoleUpdateTest, SubmissionSendsThePackageWithTheEscapedNoteAndMarksTheEntry) {
  dwtest::TempFolder scratch;
  const std::wstring suspect = QuarantineSuspect(scratch);
  ASSERT_FALSE(suspect.empty());
  dwtest::RemoveTree(dwtest::Served(L"uploads"));

  ConsoleProcess console;
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr);
  const HWND list = SubmitWithNote(console, window, L"Tester", L"tester@example.com", L"first line\r\nsecond \"quoted\"");
  ASSERT_NE(list, nullptr) << "no list or no note dialog";

  ASSERT_TRUE(WaitFor([&] { return Visible(FindControl(window, L"Static", L"Submit process was finished successfully.")); },
                      kUpdateLimitMs))
      << Narrow8(StatusLines(window));
  const std::wstring escapedNote = L"\"first line\\r\\nsecond \\\"quoted\\\"\"";
  EXPECT_EQ(dw::ReadSetting(L"Submit"), L"|" + escapedNote + L"|Tester|tester@example.com|");
  const std::string upload = dwtest::ReadBytes(dwtest::Served(L"uploads\\1"));
  EXPECT_FALSE(dwtest::FileExists(dwtest::Served(L"uploads\\2"))) << "one request";
  const std::vector<std::wstring> texts = PackageTexts(upload);
  ASSERT_EQ(texts.size(), 6u) << "no package in the upload";
  EXPECT_EQ(texts[0], L"Heuristic.Dialer.RAS");
  EXPECT_EQ(texts[1], suspect);
  EXPECT_EQ(texts[3], escapedNote);
  EXPECT_EQ(texts[4], L"Tester");
  EXPECT_EQ(texts[5], L"tester@example.com");
  EXPECT_FALSE(TemporaryCopyLeft(L"suspect.exe")) << "a copy of the suspect was left behind";

  // Back on the Quarantine page, the entry shows when it was sent.
  Click(FindControl(window, L"TLink", L"Back to the Quarantine"));
  const auto rows = ListTexts(list, console.Id(), 1, 4);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0][3], L"No");
  EXPECT_FALSE(rows[0][3].empty());
}

// A server that answers the upload with an error, or not at all: the frame says so, and the entry
// stays in the quarantine, not sent.
TEST_F(ConsoleUpdateTest, SubmissionRefusedOrUnansweredKeepsTheEntryUnsent) {
  const struct {
    const char* name;
    const wchar_t* server;   // the installation's own server, where the upload goes
    const wchar_t* status;   // in the status lines
    const wchar_t* closing;
  } cases[] = {
      {"refused", L"/refuse/", L"server error", L"Not all files were submitted sucessfully"},
      {"unanswered", L"/silent/", L"server error", L"Not all files were submitted sucessfully"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dwtest::TempFolder scratch;
    ASSERT_FALSE(QuarantineSuspect(scratch).empty());
    dw::WriteSetting(L"ServerURL", L"|" + dwtest::Url(c.server) + L"|");
    ConsoleProcess console;
    const HWND window = console.Window();
    ASSERT_NE(window, nullptr);
    const HWND list = SubmitWithNote(console, window, L"Tester", L"tester@example.com", L"note");
    ASSERT_NE(list, nullptr) << "no list or no note dialog";
    EXPECT_TRUE(WaitFor([&] { return Visible(FindControl(window, L"Static", c.closing)); }, kUpdateLimitMs))
        << Narrow8(StatusLines(window));
    EXPECT_NE(StatusLines(window).find(c.status), std::wstring::npos) << Narrow8(StatusLines(window));
    EXPECT_FALSE(TemporaryCopyLeft(L"suspect.exe")) << "a copy of the suspect was left behind";

    Click(FindControl(window, L"TLink", L"Back to the Quarantine"));
    const auto rows = ListTexts(list, console.Id(), 1, 4);
    ASSERT_EQ(rows.size(), 1u) << "the entry left the quarantine";
    EXPECT_EQ(rows[0][3], L"No");
  }
}

}  // namespace
