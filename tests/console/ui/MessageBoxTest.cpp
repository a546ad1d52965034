// The suite's message box, shown on a thread of its own and answered the way a click arrives:
// its buttons found by caption and pressed with BM_CLICK.
#include "MessageBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "GdiHandles.h"
#include "UiTestSupport.h"

namespace {

using dw::ui::kMessageBoxClass;
using dw::ui::ShowMessageBox;

// Shows a box on its own thread; Result() waits for the answer.
class ShownBox {
 public:
  ShownBox(int buttons, std::wstring text, std::wstring caption)
      : thread_([this, buttons, text = std::move(text), caption = std::move(caption)] {
          result_ = ShowMessageBox(nullptr, buttons, text, caption);
          done_ = true;
        }) {}
  ~ShownBox() {
    if (!done_) {
      if (HWND box = Find()) PostMessageW(box, WM_CLOSE, 0, 0);
    }
    thread_.join();
  }
  HWND Find() const { return FindWindowW(kMessageBoxClass, nullptr); }
  // The box once it is shown and its default button has the keyboard focus, as a person sees it.
  HWND WaitForBox() const {
    HWND box = nullptr;
    dwtest::WaitFor([&] { return (box = Find()) != nullptr && IsReady(box); });
    return box;
  }
  static bool IsReady(HWND box) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    return IsWindowVisible(box) && GetGUIThreadInfo(GetWindowThreadProcessId(box, nullptr), &info) &&
           info.hwndFocus && GetParent(info.hwndFocus) == box;
  }
  bool Done() const { return done_; }
  int Result() {
    dwtest::WaitFor([&] { return done_.load(); });
    return done_ ? result_.load() : -1;
  }

 private:
  std::atomic<int> result_{-1};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

RECT RectOf(HWND window) {
  RECT bounds{};
  GetWindowRect(window, &bounds);
  return bounds;
}

std::wstring TextOf(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return text;
}

}  // namespace

TEST(TaMessageBox, ButtonsPressedByCaptionGiveTheirResults) {
  struct Case {
    int buttons;
    const wchar_t* press;  // caption of the button pressed; nullptr closes the box
    int result;
  };
  const Case cases[] = {
      {1, L"Yes", 1}, {1, L"No", 2}, {0, L"OK", 2}, {1, nullptr, 0}, {0, nullptr, 0},
  };
  for (const Case& c : cases) {
    ShownBox shown(c.buttons, L"Do you really want to exit the Vantrel Guard?", L"DialWard");
    HWND box = shown.WaitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(TextOf(box), L"DialWard");
    const bool yesNo = c.buttons == 1;
    EXPECT_EQ(FindWindowExW(box, nullptr, L"Button", L"Yes") != nullptr, yesNo);
    EXPECT_EQ(FindWindowExW(box, nullptr, L"Button", L"No") != nullptr, yesNo);
    EXPECT_EQ(FindWindowExW(box, nullptr, L"Button", L"OK") != nullptr, !yesNo);
    if (c.press) {
      HWND button = FindWindowExW(box, nullptr, L"Button", c.press);
      ASSERT_NE(button, nullptr) << c.press;
      SendMessageW(button, BM_CLICK, 0, 0);
    } else {
      // The title bar's close button, a child window of its own.
      HWND close = FindWindowExW(box, nullptr, L"TSystemButton", L"Close");
      ASSERT_NE(close, nullptr);
      SendMessageW(close, BM_CLICK, 0, 0);
    }
    EXPECT_EQ(shown.Result(), c.result) << (c.press ? c.press : L"close");
    EXPECT_TRUE(dwtest::WaitFor([&] { return !IsWindow(box); }));
  }
}

TEST(TaMessageBox, LayoutFollowsTheText) {
  for (const wchar_t* text : {L"Short text.",
                              L"A much longer text that has to wrap over several lines of the box, so that the box "
                              L"grows with it and its buttons move down below the last line of the text."}) {
    ShownBox shown(1, text, L"Layout");
    HWND box = shown.WaitForBox();
    ASSERT_NE(box, nullptr);
    HWND label = FindWindowExW(box, nullptr, L"Static", text);
    ASSERT_NE(label, nullptr);
    const RECT boxRect = RectOf(box), labelRect = RectOf(label);
    const RECT yes = RectOf(FindWindowExW(box, nullptr, L"Button", L"Yes"));
    const RECT no = RectOf(FindWindowExW(box, nullptr, L"Button", L"No"));
    EXPECT_EQ(boxRect.bottom - boxRect.top, labelRect.bottom - boxRect.top + 43);
    EXPECT_EQ(yes.top, labelRect.bottom + 8);
    EXPECT_EQ(no.top, yes.top);
    EXPECT_EQ(yes.right - yes.left, 86);
    EXPECT_EQ(yes.bottom - yes.top, 25);
    EXPECT_LT(yes.right, no.left);
    // Centred on the screen's work area (no owner).
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_NEAR((boxRect.left + boxRect.right) / 2, (work.left + work.right) / 2, 1);
    SendMessageW(FindWindowExW(box, nullptr, L"Button", L"No"), BM_CLICK, 0, 0);
    EXPECT_EQ(shown.Result(), 2);
  }
}

TEST(TaMessageBox, MessageKeyShowsItsTextAndTitleDefaultsToTheSuite) {
  ShownBox shown(0, L"msgNoPermission", L"");
  HWND box = shown.WaitForBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(TextOf(box), L"Vantrel Suite");
  EXPECT_NE(FindWindowExW(box, nullptr, L"Static",
                          L"You have no permission to start this application. Please contact with your system "
                          L"administrator for more details."),
            nullptr);
  // A text that is not a known key is shown as it is.
  SendMessageW(FindWindowExW(box, nullptr, L"Button", L"OK"), BM_CLICK, 0, 0);
  EXPECT_EQ(shown.Result(), 2);
  ShownBox other(0, L"msgNoSuchKey", L"");
  HWND second = other.WaitForBox();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(FindWindowExW(second, nullptr, L"Static", L"msgNoSuchKey"), nullptr);
  PostMessageW(second, WM_CLOSE, 0, 0);
  EXPECT_EQ(other.Result(), 0);
}

TEST(TaMessageBox, OwnerIsDisabledWhileTheBoxIsShown) {
  dw::ui::ScopedWindow owner(CreateWindowExW(0, L"STATIC", L"Owner", WS_POPUP | WS_VISIBLE, 100, 100, 600, 400,
                                             nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(owner);
  std::atomic<int> result{-1};
  // The owner belongs to this thread; the box runs on another, modal to it.
  std::thread thread([&] { result = ShowMessageBox(owner.Get(), 1, L"Owned", L"Owned box"); });
  // The owner's thread keeps its messages flowing while the box disables it and while it waits.
  auto pumpUntil = [](auto condition) {
    return dwtest::WaitFor([&] {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      return condition();
    });
  };
  HWND box = nullptr;
  pumpUntil([&] { return (box = FindWindowW(kMessageBoxClass, L"Owned box")) && ShownBox::IsReady(box); });
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(IsWindowEnabled(owner.Get()));
  const RECT boxRect = RectOf(box);
  EXPECT_NEAR((boxRect.left + boxRect.right) / 2, 400, 1);  // centred on the owner
  SendMessageW(FindWindowExW(box, nullptr, L"Button", L"Yes"), BM_CLICK, 0, 0);
  pumpUntil([&] { return result.load() != -1; });
  thread.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_TRUE(IsWindowEnabled(owner.Get()));
}

TEST(TaMessageBox, LanguageSectionTranslatesTitleTextAndButtons) {
  // The box reads the language file of the running program's folder: a language of this test's
  // own, removed at the end.
  dwtest::ProductKeyScope product;
  const std::wstring code = L"xx-" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(product.SetString(L"Language", code));
  const std::wstring folder = dw::ui::ProgramFolder() + L"Languages";
  const bool madeFolder = CreateDirectoryW(folder.c_str(), nullptr) != FALSE;
  const std::wstring file = folder + L"\\" + code + L".lng";
  ASSERT_TRUE(dwtest::WriteUtf16(file, L"[MessageBox]\r\nmsgSuite=Vantrel Paket\r\n"
                                       L"msgNoPermission=Keine Berechtigung.\r\nbtnYes=Ja\r\nbtnNo=Nein\r\n"));
  {
    ShownBox shown(1, L"msgNoPermission", L"");
    HWND box = shown.WaitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(TextOf(box), L"Vantrel Paket");
    EXPECT_NE(FindWindowExW(box, nullptr, L"Static", L"Keine Berechtigung."), nullptr);
    EXPECT_EQ(FindWindowExW(box, nullptr, L"Button", L"Yes"), nullptr);
    HWND no = FindWindowExW(box, nullptr, L"Button", L"Nein");
    ASSERT_NE(no, nullptr);
    SendMessageW(no, BM_CLICK, 0, 0);
    EXPECT_EQ(shown.Result(), 2);
  }
  DeleteFileW(file.c_str());
  if (madeFolder) RemoveDirectoryW(folder.c_str());
}
