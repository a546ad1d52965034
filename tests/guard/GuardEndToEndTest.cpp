// The real guard end to end: vtdwsentry.exe hosting the real interception core and hook library,
// a dialer calling RasDialW, and the alert answered with the clicks a user would make (BM_CLICK on
// the dialog's radio buttons, "Ok" and its close button). Also: one guard per session, closing by
// the console's message (the hook library leaves every process), and the tray menu starting the
// console with its switches.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GuardDriver.h"
#include "GuardMessages.h"
#include "Handle.h"
#include "HeldProgram.h"
#include "ProductRegistry.h"
#include "RulesHelper.h"
#include "RunProcess.h"
#include "ScratchFolder.h"

namespace {

using namespace guardtest;
namespace guard = dw::guard;

std::string ReadAll(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Posts the console's close message to the running guard and waits until its window is gone.
bool CloseRunningGuard() {
  if (const HWND window = GuardProcess::Window()) PostMessageW(window, guard::kMsgCloseGuard, 0, 0);
  return WaitFor([] { return GuardProcess::Window() == nullptr; }, 60000);
}

constexpr wchar_t kLayersKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";

std::optional<std::wstring> LayerValue(const std::wstring& program) {
  wchar_t value[64] = {};
  DWORD size = sizeof(value) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, kLayersKey, dw::UpperPath(program).c_str(), RRF_RT_REG_SZ, nullptr, value,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

// With the service program installed beside it but its pipe not ready, the guard sets the
// "RUNASADMIN" layer for itself and starts again; the new instance removes the value and stays.
TEST(GuardStartUp, WithoutTheServicesPipeTheGuardRestartsOnceUnderTheAdministratorLayer) {
  const std::wstring folder = Folder() + L"elevation\\";
  const std::wstring program = folder + L"vtdwsentry.exe";
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kLayersKey, dw::UpperPath(program).c_str());
  GuardProcess first(folder);
  ASSERT_NE(first.Handle(), nullptr);
  EXPECT_TRUE(first.Ended(60000));
  EXPECT_TRUE(WaitFor([] { return GuardProcess::Window() != nullptr; }, 60000)) << "the restarted guard runs";
  EXPECT_TRUE(WaitFor([&] { return !LayerValue(program).has_value(); }, 60000)) << "and removed the layer again";
  EXPECT_TRUE(CloseRunningGuard());
}

// "/d=60": the guard waits for the service's activation event before its start-up (which writes
// the "Guard" setting), and goes on as soon as the event is set.
TEST(GuardStartUp, TheDelaySwitchWaitsForTheServiceActivation) {
  const std::wstring before = dw::ReadSetting(L"Guard");
  dw::WriteSetting(L"Guard", L"|ONEXECUTESCAN|");
  GuardProcess guard(Folder() + L"lone\\", L"/d=60");
  ASSERT_NE(guard.Handle(), nullptr);
  ASSERT_TRUE(WaitFor([] { return GuardProcess::Window() != nullptr; }, 60000));
  dw::ScopedHandle activated;
  ASSERT_TRUE(WaitFor(
      [&] {
        activated.Reset(OpenEventW(EVENT_MODIFY_STATE, FALSE, guard::kServiceActivatedEvent));
        return activated.Valid();
      },
      60000));
  EXPECT_EQ(dw::ReadSetting(L"Guard"), L"|ONEXECUTESCAN|") << "the start-up waits";

  const ULONGLONG setAt = GetTickCount64();
  // Set again while polling: the guard resets the event once it has made it.
  EXPECT_TRUE(WaitFor(
      [&] {
        SetEvent(activated.Get());
        return dw::ReadSetting(L"Guard") == L"|IDS|";
      },
      30000));
  EXPECT_LT(GetTickCount64() - setAt, 30000u) << "well before the 60 seconds";
  EXPECT_TRUE(CloseRunningGuard());
  EXPECT_TRUE(guard.Ended(30000));
  dw::WriteSetting(L"Guard", before);
}

// The tray menu's "Exit" asks first: "No" keeps the guard, "Yes" ends it.
TEST(GuardStartUp, ExitFromTheTrayMenuAsksBeforeTheGuardEnds) {
  GuardProcess guard(Folder() + L"lone\\");
  ASSERT_NE(guard.Handle(), nullptr);
  ASSERT_TRUE(WaitFor([] { return GuardProcess::Window() != nullptr; }, 60000));
  for (const wchar_t* answer : {L"No", L"Yes"}) {
    PostMessageW(GuardProcess::Window(), WM_COMMAND, MAKEWPARAM(guard::kCmdExit, 0), 0);
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = FindWindowW(L"TaMessageBox", nullptr)) != nullptr &&
                                     FindControl(box, L"Button", answer) != nullptr; }, 60000));
    EXPECT_TRUE(HasText(AlertSeen{true, Controls(box)},
                        L"Do you really want to exit the Vantrel Guard? If the Guard does not run, the Malware "
                        L"protection is not active."));
    SendMessageW(FindControl(box, L"Button", answer), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([] { return FindWindowW(L"TaMessageBox", nullptr) == nullptr; }, 30000));
    EXPECT_EQ(guard.Ended(answer == std::wstring(L"Yes") ? 30000 : 0), answer == std::wstring(L"Yes"));
  }
}

// A guard that found the interception mutex held by another intercepts nothing; once the other
// has let go, message 1067 makes it take over.
TEST(GuardStartUp, AGuardThatFoundInterceptionTakenTakesOverOnceItIsFree) {
  dw::ScopedHandle other(CreateMutexW(nullptr, FALSE, guard::kInterceptionMutex));
  ASSERT_TRUE(other);
  GuardProcess guard;
  ASSERT_NE(guard.Handle(), nullptr);
  EXPECT_FALSE(guard.Intercepting(15000));
  EXPECT_FALSE(AnyProcessHoldsHookLibrary());
  other.Reset();
  EXPECT_TRUE(guard.Intercepting());
  EXPECT_TRUE(guard.Close());
  EXPECT_TRUE(WaitFor([] { return !AnyProcessHoldsHookLibrary(); }, 60000));
}

class GuardEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    guard_ = new GuardProcess();
    ready_ = guard_->Handle() != nullptr && guard_->Intercepting();
  }
  static void TearDownTestSuite() {
    delete guard_;
    guard_ = nullptr;
    for (const std::wstring& program : programs_) dw::DeleteRuleValue(dw::UpperPath(program));
  }
  void SetUp() override { ASSERT_TRUE(ready_) << "the guard did not start intercepting"; }

  // A copy of the dialer under a name of its own, so that each case has its own rule.
  static std::wstring Dialer(const std::wstring& name) {
    const std::wstring path = Folder() + name;
    CopyFileW((Folder() + L"dialer.exe").c_str(), path.c_str(), FALSE);
    dw::DeleteRuleValue(dw::UpperPath(path));
    programs_.push_back(path);
    return name;
  }

  static inline GuardProcess* guard_ = nullptr;
  static inline bool ready_ = false;
  static inline std::vector<std::wstring> programs_;
};

struct DialCase {
  const char* name;
  const wchar_t* press;        // radio button before "Ok", "" for "Ok" alone, "Close" for the close button
  std::vector<long long> results;  // of the dial calls that returned
  DWORD exitCode;
  const wchar_t* stored;        // marker of the stored rule; nullptr: none stored
  bool nextAlerts;              // whether the next dial of the program alerts again
  std::vector<long long> nextResults;
  DWORD nextExitCode;
};

class GuardDialCases : public GuardEndToEnd, public ::testing::WithParamInterface<DialCase> {};

TEST_P(GuardDialCases, TheAlertAnswerDecidesTheDial) {
  const DialCase& c = GetParam();
  const std::wstring program = Dialer(std::wstring(L"dialer_") + std::wstring(c.name, c.name + strlen(c.name)) + L".exe");
  const std::wstring fullPath = dw::UpperPath(Folder() + program);

  AlertSeen seen;
  const DialRun run = DialAndAnswer(program, std::wstring(c.press), seen);
  ASSERT_TRUE(seen.shown);
  EXPECT_TRUE(HasText(seen, fullPath)) << "the file name label holds the program's path";
  EXPECT_TRUE(HasText(seen, L"Found a possible dialer"));
  EXPECT_TRUE(HasText(seen, L"ALERT!"));
  EXPECT_EQ(run.results, c.results);
  EXPECT_EQ(run.exitCode, c.exitCode);

  const std::wstring stored = dw::ReadRuleText(fullPath);
  if (c.stored) {
    EXPECT_NE(stored.find(c.stored), std::wstring::npos) << "rule: " << std::string(stored.begin(), stored.end());
  } else {
    EXPECT_EQ(stored, L"");
  }

  AlertSeen again;
  const DialRun next = DialAndAnswer(program, c.nextAlerts ? std::optional<std::wstring>(L"Allow") : std::nullopt, again);
  EXPECT_EQ(again.shown, c.nextAlerts);
  EXPECT_EQ(next.results, c.nextResults);
  EXPECT_EQ(next.exitCode, c.nextExitCode);
}

// Wine's RasDialW answers 1 without dialing; a dial the guard denies answers 635; a dialer the
// guard ends leaves no result and exits with 0.
INSTANTIATE_TEST_SUITE_P(
    Answers, GuardDialCases,
    ::testing::Values(
        DialCase{"deny", L"", {}, 0, nullptr, true, {1}, kActorNormalExit},
        DialCase{"close", L"Close", {kDialDenied}, kActorNormalExit, nullptr, true, {1}, kActorNormalExit},
        DialCase{"allow", L"Allow", {1}, kActorNormalExit, nullptr, true, {1}, kActorNormalExit},
        DialCase{"alwaysallow", L"Always allow", {1}, kActorNormalExit, L"EXCLUDE|", false, {1}, kActorNormalExit},
        DialCase{"alwaysdeny", L"Always deny", {}, 0, L"INCLUDE|", false, {}, 0}),
    [](const ::testing::TestParamInfo<DialCase>& info) { return std::string(info.param.name); });

TEST_F(GuardEndToEnd, ASecondGuardEndsAtOnce) {
  GuardProcess second;
  ASSERT_NE(second.Handle(), nullptr);
  EXPECT_TRUE(second.Ended(30000));
  DWORD exitCode = 1;
  GetExitCodeProcess(second.Handle(), &exitCode);
  EXPECT_EQ(exitCode, 0u);
  EXPECT_NE(GuardProcess::Window(), nullptr);  // the first one still runs
}

TEST_F(GuardEndToEnd, TheTrayMenuStartsTheConsoleWithItsSwitches) {
  const std::wstring calls = Folder() + L"console_calls.txt";
  DeleteFileW(calls.c_str());
  const struct {
    UINT command;
    const char* line;
  } cases[] = {{guard::kCmdScanNow, "[/s]\n"}, {guard::kCmdUpdateNow, "[/u]\n"}, {guard::kCmdOpenConsole, "[]\n"}};
  std::string expected;
  for (const auto& c : cases) {
    PostMessageW(GuardProcess::Window(), WM_COMMAND, MAKEWPARAM(c.command, 0), 0);
    expected += c.line;
    EXPECT_TRUE(WaitFor([&] { return ReadAll(calls) == expected; }, 60000)) << ReadAll(calls);
  }
}

// The alerts on screen.
int AlertsOnScreen() {
  int count = 0;
  HWND alert = nullptr;
  while ((alert = FindWindowExW(nullptr, alert, guard::kAlertWindowClass, guard::kAlertCaption)) != nullptr) {
    if (IsWindowVisible(alert)) ++count;
  }
  return count;
}

TEST_F(GuardEndToEnd, TwoDialersAtOnceGetTheirAlertsOneAfterTheOther) {
  const std::vector<std::wstring> programs = {Dialer(L"dialer_first.exe"), Dialer(L"dialer_second.exe")};
  std::atomic<bool> watching{true};
  std::atomic<int> most{0};
  std::thread watcher([&] {
    while (watching) {
      most = std::max(most.load(), AlertsOnScreen());
      Sleep(5);
    }
  });
  BackgroundRun first(programs[0]), second(programs[1]);
  std::vector<std::wstring> alerted;
  while (const HWND alert = AwaitAlert(first, second)) {
    AlertSeen seen;
    AnswerAlert(alert, L"Allow", seen);
    for (const std::wstring& program : programs) {
      if (HasText(seen, dw::UpperPath(Folder() + program))) alerted.push_back(program);
    }
    // The answered alert hides (the guard keeps its window for the next question). A failure
    // leaves the loop rather than the test, whose watcher must still be joined.
    if (!WaitFor([&] { return !IsWindowVisible(alert); }, 30000) || alerted.size() > 2u) {
      ADD_FAILURE() << "the answered alert stayed on screen, or more alerts than dialers";
      break;
    }
  }
  watching = false;
  watcher.join();
  EXPECT_EQ(first.Wait().results, std::vector<long long>{1});
  EXPECT_EQ(second.Wait().results, std::vector<long long>{1});
  std::sort(alerted.begin(), alerted.end());
  EXPECT_EQ(alerted, programs) << "one alert for each";
  EXPECT_EQ(most.load(), 1) << "never two alerts on screen";
}

// Only dialing alerts: a listening socket and an autostart value of a program that does not dial
// go through unasked.
TEST_F(GuardEndToEnd, EventsOtherThanDialingPassWithoutAnAlert) {
  const std::wstring program = Dialer(L"server.exe");
  for (const wchar_t* arguments : {L"listen 1", L"autostart 1"}) {
    BackgroundRun run(program, arguments);
    const HWND alert = AwaitAlert(run);
    EXPECT_EQ(alert, nullptr) << "alerted for " << std::string(arguments, arguments + wcslen(arguments));
    AlertSeen seen;
    if (alert) AnswerAlert(alert, L"Allow", seen);
    EXPECT_EQ(run.Wait().results, std::vector<long long>{0});
    EXPECT_EQ(run.Wait().exitCode, kActorNormalExit);
  }
}

// Wine's taskkill started from a hooked cmd.exe ends a program elsewhere but not the guard, neither
// by its close message nor by force.
TEST_F(GuardEndToEnd, TaskkillFromAHookedShellCannotEndTheGuard) {
  const DWORD guardId = GetProcessId(guard_->Handle());
  for (const wchar_t* force : {L"", L"/F "}) {
    const auto result =
        dw::test::RunProcess(L"cmd.exe /c taskkill.exe " + std::wstring(force) + L"/PID " + std::to_wstring(guardId));
    EXPECT_FALSE(guard_->Ended(3000)) << result.output;
    EXPECT_NE(GuardProcess::Window(), nullptr);
  }

  // The same command ends a program outside the guard's folder.
  wchar_t temporary[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temporary);
  const std::wstring victim = std::wstring(temporary) + dwtest::UniqueName(L"victim") + L".exe";
  ASSERT_TRUE(CopyFileW((Folder() + L"dialer.exe").c_str(), victim.c_str(), FALSE));
  {
    const dwtest::HeldProgram held(victim);
    ASSERT_TRUE(held.Started());
    const auto result = dw::test::RunProcess(L"cmd.exe /c taskkill.exe /F /PID " + std::to_wstring(held.ProcessId()));
    EXPECT_EQ(WaitForSingleObject(held.Process(), 30000), WAIT_OBJECT_0) << result.output;
  }
  DeleteFileW(victim.c_str());
}

// Language and skin files in the guard's folder: a language file gives the alert its texts, a JPEG
// named in "skin.ini" becomes the alert's header, and pictures or language files the guard cannot
// use leave it working with its built-in ones.
struct LookCase {
  const char* name;
  const wchar_t* language;  // "Languages\en-us.lng"; nullptr: no "Languages" folder
  const wchar_t* header;    // the alert header's file in "Skins", from the fixtures; nullptr: none
  bool cutHeader;           // the picture cut short
  const wchar_t* alertText;
  const wchar_t* diagnosis;
  bool redHeader;
};

class GuardLookCases : public GuardEndToEnd, public ::testing::WithParamInterface<LookCase> {
 protected:
  void TearDown() override {
    dwtest::RemoveTree(Folder() + L"Languages");
    dwtest::RemoveTree(Folder() + L"Skins");
    DeleteFileW((Folder() + L"skin.ini").c_str());
  }
};

// The colour at a point of a window's client area, as the screen shows it.
COLORREF ScreenColour(HWND window, POINT at) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  ClientToScreen(window, &at);
  const HDC screen = GetDC(nullptr);
  const COLORREF colour = GetPixel(screen, at.x, at.y);
  ReleaseDC(nullptr, screen);
  return colour;
}

// The test JPEG is #E01010; the built-in header is orange-red, about (180, 88, 50) there.
bool IsRed(COLORREF colour) { return GetRValue(colour) > 200 && GetGValue(colour) < 50 && GetBValue(colour) < 50; }

TEST_P(GuardLookCases, TheAlertTakesWhatItCanUseFromLanguageAndSkinFiles) {
  const LookCase& c = GetParam();
  if (c.language) {
    ASSERT_TRUE(CreateDirectoryW((Folder() + L"Languages").c_str(), nullptr));
    ASSERT_TRUE(dwtest::WriteUtf16(Folder() + L"Languages\\en-us.lng", c.language));
  }
  if (c.header) {
    std::string picture = dwtest::ReadBytes(Folder() + L"fixtures\\" + c.header);
    ASSERT_FALSE(picture.empty());
    if (c.cutHeader) picture.resize(picture.size() / 2);
    ASSERT_TRUE(CreateDirectoryW((Folder() + L"Skins").c_str(), nullptr));
    ASSERT_TRUE(dwtest::WriteBytes(Folder() + L"Skins\\" + c.header, picture));
    ASSERT_TRUE(dwtest::WriteUtf16(Folder() + L"skin.ini", std::wstring(L"[Vantrel Free]\r\nalertheader=") + c.header + L"\r\n"));
  }
  // The console's language message makes the guard read its texts again.
  DWORD_PTR ignored = 0;
  ASSERT_TRUE(SendMessageTimeoutW(GuardProcess::Window(), guard::kMsgLanguageChanged, 0, 0, SMTO_ABORTIFHUNG, 30000,
                                  &ignored));

  const std::wstring program = Dialer(std::wstring(L"look_") + std::wstring(c.name, c.name + strlen(c.name)) + L".exe");
  BackgroundRun dialer(program);
  const HWND alert = AwaitAlert(dialer);
  ASSERT_NE(alert, nullptr);
  const COLORREF header = ScreenColour(alert, POINT{300, 90});
  AlertSeen seen;
  AnswerAlert(alert, L"", seen);
  EXPECT_EQ(dialer.Wait().exitCode, 0u) << "denied and ended";
  EXPECT_TRUE(HasText(seen, c.alertText));
  EXPECT_TRUE(HasText(seen, c.diagnosis));
  EXPECT_TRUE(HasText(seen, L"Deny")) << "the choices keep their built-in captions";
  EXPECT_EQ(IsRed(header), c.redHeader) << std::hex << header;
}

const std::wstring kLongLine(100000, L'x');
const std::wstring kTranslated = L"[Alert-Dialer]\r\nlabAlert=ACHTUNG!\r\n[DialWard Guard]\r\nmsgDialer=Moeglicher Dialer\r\n";
const std::wstring kOverlong = L"[Alert-Dialer]\r\n" + kLongLine + L"\r\nlabUnused=" + kLongLine +
                               L"\r\n[DialWard Guard]\r\nmsgUnused=" + kLongLine + L"\r\n";

INSTANTIATE_TEST_SUITE_P(
    Files, GuardLookCases,
    ::testing::Values(
        LookCase{"translated", kTranslated.c_str(), L"red.jpg", false, L"ACHTUNG!", L"Moeglicher Dialer", true},
        LookCase{"png", nullptr, L"green.png", false, L"ALERT!", L"Found a possible dialer", false},
        LookCase{"broken", kOverlong.c_str(), L"red.jpg", true, L"ALERT!", L"Found a possible dialer", false}),
    [](const ::testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

// Last: it ends the guard.
TEST_F(GuardEndToEnd, ZTheConsolesMessageClosesTheGuardAndTheHookLibraryLeaves) {
  ASSERT_NE(GuardProcess::Window(), nullptr);
  PostMessageW(GuardProcess::Window(), guard::kMsgCloseGuard, 0, 0);
  EXPECT_TRUE(guard_->Ended(120000));
  EXPECT_TRUE(WaitFor([] { return !AnyProcessHoldsHookLibrary(); }, 60000));
  const dw::ScopedHandle interception(OpenMutexW(SYNCHRONIZE, FALSE, guard::kInterceptionMutex));
  EXPECT_FALSE(interception);
}

}  // namespace
