// The console's window end to end: one console per session, the scan request on its command line,
// the autostart box against the Run key, and a language switch that changes every caption at once
// and tells the guard.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "ConsoleDriver.h"
#include "ProductRegistry.h"
#include "ScratchFolder.h"

namespace {

using namespace consoletest;

// Both names are used under HKEY_LOCAL_MACHINE, so the autostart test works on the machine's real
// Run entry and needs the rights to write there.
constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"Vantrel DialWard";
// 1059 is WM_USER + 35 (1024 + 35), in the range each window class defines for itself, so the
// number has a meaning only for a window that knows it.
constexpr UINT kMsgLanguageChanged = 1059;

std::wstring RunValue() {
  wchar_t text[1024] = {};
  // RegGetValueW counts in bytes: 2048 for these 1024 characters. It also makes sure that the text
  // it returns ends in a null.
  DWORD size = sizeof(text);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kRunKey, kRunValue, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) {
    return L"<none>";
  }
  return text;
}

class ConsoleWindowTest : public ::testing::Test {
 protected:
  // Runs before every test of the fixture. The current time in LastUpdated keeps the first-start
  // question from covering the window; the one test about that question deletes the value again.
  void SetUp() override {
    dw::SetProductKey(dw::kDialWardProductKey);
    dw::WriteSetting(L"LastUpdated", L"|" + std::to_wstring(time(nullptr)) + L"|");
  }
};

TEST_F(ConsoleWindowTest, SecondConsoleEndsSilently) {
  ConsoleProcess first;
  const HWND window = first.Window();
  ASSERT_NE(window, nullptr);
  // The second console carries a scan request on purpose: it has to end without opening a dialog
  // of its own and without making the first console open one.
  ConsoleProcess second(L"/s");
  ASSERT_TRUE(second.Ended(30000)) << "a second console stays";
  // Starts at 1 so that a failed GetExitCodeProcess cannot pass for the expected exit code 0.
  DWORD code = 1;
  GetExitCodeProcess(second.Handle(), &code);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(TopWindow(second.Id(), kConsoleClass, nullptr, 0), nullptr);
  EXPECT_EQ(TopWindow(first.Id(), kScanSetClass, nullptr, 2000), nullptr) << "the running console was not asked";
  EXPECT_EQ(FindWindowW(kConsoleClass, nullptr), window);
}

TEST_F(ConsoleWindowTest, LowerCaseScanArgumentOpensTheScanPageWithTheScanSetDialog) {
  // The spaces around the argument belong to the test: neither they nor the lower case may keep
  // the request from being recognised.
  ConsoleProcess console(L" /s ");
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr);
  const HWND dialog = TopWindow(console.Id(), kScanSetClass);
  ASSERT_NE(dialog, nullptr) << "no scan-set dialog";
  EXPECT_TRUE(Visible(FindControl(window, L"Button", L"Scan for dialers")));
  // "Scan Now" sits on the Security Status page. Its absence shows that the page itself changed
  // and that the dialog was not merely opened over the old one.
  EXPECT_FALSE(Visible(FindControl(window, L"Button", L"Scan Now"))) << "the Security Status page is still shown";
  PostClick(FindControl(dialog, L"Button", L"Cancel"));
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(dialog); }, 10000));
  EXPECT_FALSE(Visible(FindControl(window, L"Button", L"Abort scan"))) << "a cancelled dialog starts no scan";
}

TEST_F(ConsoleWindowTest, AutostartBoxWritesTheGuardCommandOnlyWhileTheGuardExists) {
  const std::wstring guard = guardtest::Folder() + L"vtdwsentry.exe";
  // The test needs a file at this path, not a working guard, so a copy of a fixture does.
  ASSERT_TRUE(CopyFileW((guardtest::Folder() + L"fixtures\\clean.exe").c_str(), guard.c_str(), FALSE));
  // Removes what an earlier run may have left, since the box is expected to start unchecked. The
  // result is ignored because a missing value is fine here.
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kRunKey, kRunValue);
  ConsoleProcess console;
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr);
  Click(FindControl(window, L"Button", L"Configuration"));
  // The two leading spaces are part of the caption.
  const HWND box = FindControl(window, L"Button", L"  Start DialWard prevention with Windows");
  ASSERT_TRUE(Visible(box));
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);

  Click(box);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(RunValue(), L"\"" + guard + L"\" /d=60");

  // Without the guard's file the box cannot stay checked and the value goes.
  Click(box);
  // The file goes while the box is unchecked. The clicks so far checked it and unchecked it again,
  // so the next one is an attempt to check it with no guard there.
  ASSERT_TRUE(DeleteFileW(guard.c_str()));
  Click(box);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(RunValue(), L"<none>");
}

// A stand-in for the guard: its single-instance mutex and a window of its class that counts 1059.
class GuardStandIn {
 public:
  // The mutex is created without being owned, as its name alone has to exist. The window is a
  // hidden top-level one, because FindWindowW and broadcasts would both pass over a message-only
  // window.
  GuardStandIn() : mutex_(CreateMutexW(nullptr, FALSE, L"vantrel_dwsentry")) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &Proc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TDWGuardForm";
    // The result is not looked at: if the class is already registered in this process the call
    // fails, but the window below can still be created from it.
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, L"TDWGuardForm", L"DialWard", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  }
  // Windows lets only the creating thread destroy a window, so the object must be created and
  // destroyed on the same thread.
  ~GuardStandIn() {
    if (window_) DestroyWindow(window_);
  }
  // To be asserted before the console is started, as a missing window could otherwise look like a
  // console that told nobody.
  bool Ready() const { return mutex_ && window_; }
  // Handles the stand-in's messages until it has had 1059 or the time is up.
  bool WaitForLanguageChange(DWORD limitMs) {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x00000010
    // it is 0x20, or 32 ms.
    const DWORD start = GetTickCount();
    while (received_ == 0 && GetTickCount() - start < limitMs) {
      // Proc runs only while this thread handles messages. A posted message reaches it through
      // DispatchMessageW, one sent from another process already inside PeekMessageW.
      MSG message{};
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      Sleep(10);
    }
    // Also true without any waiting if the message came earlier, for instance while the test's own
    // SendMessageW was waiting for the console.
    return received_ > 0;
  }

 private:
  // Windows calls this without an object, which is why it is static and why the count it raises is
  // static too.
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kMsgLanguageChanged) ++received_;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  static inline int received_ = 0;
  dw::ScopedHandle mutex_;
  HWND window_ = nullptr;
};

TEST_F(ConsoleWindowTest, LanguageSwitchChangesEveryCaptionAtOnceAndTellsTheGuard) {
  const std::wstring languages = guardtest::Folder() + L"Languages";
  CreateDirectoryW(languages.c_str(), nullptr);
  const std::wstring file = languages + L"\\xx-tt.lng";
  // Written before the console starts. The file name without its extension, xx-tt, is the code
  // expected in the registry later, and "language (languagelocal)" is the entry expected in the
  // list: "Testish (Testisch)".
  ASSERT_TRUE(dwtest::WriteUtf16(file, L"[languageinfo]\r\nversion=2.0\r\nlanguage=Testish\r\nlanguagelocal=Testisch\r\n"
                                       L"[DialWard]\r\nlabScanPC=Nach Dialern suchen\r\nlabQuarantine=Quarant\u00e4ne\r\n"
                                       L"btnScanNow=Jetzt suchen\r\nmsgSecurityStatus=Sicherheitsstatus\r\n"));
  // Without this a language stored earlier could decide what the console starts in, and the
  // captions might not change at all.
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, dw::ProductSubkey(L"").c_str(), L"Language");
  GuardStandIn guard;
  ASSERT_TRUE(guard.Ready());
  ConsoleProcess console;
  const HWND window = console.Window();
  HWND combo = nullptr;  // its text is the chosen entry's
  // Without a window the loop runs over an empty list and combo stays null, so the test still gets
  // to its clean-up.
  for (const Control& control : window ? Controls(window) : std::vector<Control>{}) {
    if (_wcsicmp(control.className.c_str(), L"ComboBox") == 0) combo = control.window;
  }
  int entry = -1;
  std::wstring offered;
  if (combo) {
    // An error gives CB_ERR, which is -1, and the loop below then does not run.
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) {
      wchar_t text[256] = {};
      // CB_GETLBTEXT is not told how large the buffer is, so the length is asked first. At most
      // 254 characters and the null are copied into the 256; a longer entry is left empty.
      if (SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) < 255) SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      offered += std::wstring(text) + L"; ";
      if (std::wstring(text) == L"Testish (Testisch)") entry = i;
    }
  }
  // Entry 0 does not count as found, here as in the ASSERT_GT below; the two conditions belong
  // together.
  if (entry > 0) {
    // CB_SETCURSEL does not notify the parent. The CBN_SELCHANGE that a user's choice would cause
    // is therefore sent by hand, with the control's id in the low word, the code in the high word
    // and the combo box as lParam.
    SendMessageW(combo, CB_SETCURSEL, entry, 0);
    SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
  }
  // When nothing was switched the wait is skipped, so a missing entry does not cost ten more
  // seconds.
  const bool told = entry > 0 && guard.WaitForLanguageChange(10000);
  // The captions are looked up in the same window that was there before the switch, so they must
  // change without a restart.
  const bool scanCaption = window && FindControl(window, L"Button", L"Nach Dialern suchen") != nullptr;
  const bool quarantineCaption = window && FindControl(window, L"Button", L"Quarant\u00e4ne") != nullptr;
  const bool scanNow = window && FindControl(window, L"Button", L"Jetzt suchen") != nullptr;
  const bool title = window && FindControl(window, L"Static", L"Sicherheitsstatus") != nullptr;
  // A missing value leaves the buffer zeroed and gives an empty string, which then fails the
  // comparison with xx-tt.
  const std::wstring stored = [] {
    wchar_t code[64] = {};
    DWORD size = sizeof(code);
    RegGetValueW(HKEY_LOCAL_MACHINE, dw::ProductSubkey(L"").c_str(), L"Language", RRF_RT_REG_SZ, nullptr, code, &size);
    return std::wstring(code);
  }();
  // All results are in variables by now. ASSERT leaves the function at once, so the checks come
  // after the clean-up; placed earlier, a failing one would leave the language file and the
  // setting behind for later tests.
  console.Close();
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, dw::ProductSubkey(L"").c_str(), L"Language");
  DeleteFileW(file.c_str());
  // Removes the folder only if it is empty, so other language files in it are kept.
  RemoveDirectoryW(languages.c_str());

  ASSERT_NE(window, nullptr);
  ASSERT_GT(entry, 0) << "the language file is not offered: " << Narrow(offered);
  EXPECT_EQ(stored, L"xx-tt");
  EXPECT_TRUE(scanCaption && quarantineCaption && scanNow) << "a caption kept its old text";
  EXPECT_TRUE(title) << "the page title was not reset";
  EXPECT_TRUE(told) << "the guard was not told";
}

// Without a stored update the console asks once whether to update; "No" leaves it on the Security
// Status page, and the next start asks again.
TEST_F(ConsoleWindowTest, FirstStartAsksForAnUpdateOnceAndNoKeepsTheStatusPage) {
  // Undoes what SetUp stored, to bring about the first start.
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, dw::ProductSubkey(L"Settings").c_str(), L"LastUpdated");
  ConsoleProcess console;
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr);
  const HWND question = TopWindow(console.Id(), L"TaMessageBox");
  ASSERT_NE(question, nullptr) << "no update question";
  EXPECT_NE(FindControl(question, L"Static",
                        L"It is highly recommended to run an online update before using the program. Do you want to "
                        L"update now?"),
            nullptr);
  PostClick(FindControl(question, L"Button", L"No"));
  // The answered question may be destroyed or just hidden. It has to be gone before the last
  // check, which looks for a window of the same class and would otherwise find this one.
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(question) || !IsWindowVisible(question); }, 10000));
  EXPECT_TRUE(Visible(FindControl(window, L"Button", L"Scan Now"))) << "the Security Status page is left";
  EXPECT_EQ(TopWindow(console.Id(), L"TaMessageBox", nullptr, 2000), nullptr) << "asked twice";
}

// The window's place is stored when it closes and taken again at the next start.
TEST_F(ConsoleWindowTest, PlaceIsStoredAtCloseAndRestoredAtStart) {
  // Declared outside the block, which ends the first console's lifetime before the second one
  // starts; two at once would meet the one-console rule.
  RECT before{};
  {
    ConsoleProcess console;
    const HWND window = console.Window();
    ASSERT_NE(window, nullptr);
    // SWP_NOSIZE makes the two zeros meaningless, so only the place changes. Left and top differ,
    // so that a mix-up of the two would show.
    SetWindowPos(window, nullptr, 37, 41, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(WaitFor([&] {
      RECT now{};
      return GetWindowRect(window, &now) && now.left == 37 && now.top == 41;
    }, 10000));
    GetWindowRect(window, &before);
    // The place is stored at the close, so going on makes sense only if that succeeded.
    ASSERT_TRUE(console.Close());
  }
  // Looks only for the bar that opens a stored setting. An empty setting gives an empty substring
  // and fails the comparison without throwing.
  EXPECT_EQ(dw::ReadSetting(L"Position").substr(0, 1), L"|");
  ConsoleProcess again;
  const HWND window = again.Window();
  ASSERT_NE(window, nullptr);
  RECT after{};
  GetWindowRect(window, &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
}

}  // namespace

// In screen coordinates; all zeros if the window no longer exists.
RECT PlaceOf(HWND window) {
  RECT place{};
  GetWindowRect(window, &place);
  return place;
}

// A display change to 640 x 480 lays the pages out at 80 % with the window filling the work area;
// the change back gives every control its place again, to the pixel.
TEST_F(ConsoleWindowTest, SmallDisplayScalesTheLayoutAndTheNormalDisplayRestoresIt) {
  ConsoleProcess console;
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr);
  const HWND scanNow = FindControl(window, L"Button", L"Scan Now");
  ASSERT_NE(scanNow, nullptr);
  // Both places must be taken before the first message, as they are the measure for the scaled
  // layout and for the restored one.
  const RECT normalButton = PlaceOf(scanNow);
  const RECT normalWindow = PlaceOf(window);
  const auto width = [](const RECT& place) { return place.right - place.left; };

  // The message is sent to this window alone and the real display keeps its size. That is why the
  // width is compared with the real work area and not with 640. The parameters are the colour
  // depth and, packed in one value, width and height.
  SendMessageW(window, WM_DISPLAYCHANGE, 24, MAKELPARAM(640, 480));
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(width(PlaceOf(window)), work.right - work.left) << "the window does not fill the work area";
  // MulDiv rounds to the nearest whole number where a plain division cuts off: a width of 121
  // gives 97 for 96.8, not 96.
  EXPECT_EQ(width(PlaceOf(scanNow)), MulDiv(width(normalButton), 80, 100));
  EXPECT_NE(FindControl(window, L"TSystemButton", L"Restore"), nullptr) << "the maximise button was not swapped";

  SendMessageW(window, WM_DISPLAYCHANGE, 24, MAKELPARAM(1280, 1024));
  const RECT button = PlaceOf(scanNow);
  // Both sides subtract the same number, so the button must be back at its old place on the
  // screen, not just at its place within the window.
  EXPECT_EQ(button.left - normalWindow.left, normalButton.left - normalWindow.left);
  EXPECT_EQ(width(button), width(normalButton));
  EXPECT_EQ(width(PlaceOf(window)), width(normalWindow));
  EXPECT_NE(FindControl(window, L"TSystemButton", L"Maximize"), nullptr);
}
