// TInfoBox: slides in beside the taskbar, its tag links fire their events and slide it out, its
// time-out slides it out by itself, and a hidden tag has no link.
#include "InfoBox.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include "UiTestSupport.h"

namespace {

using dw::ui::TInfoBox;

// Polls while running this thread's messages (the box's timers live on this thread).
template <typename Condition>
bool PumpUntil(Condition condition) {
  return dwtest::WaitFor([&] {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return condition();
  });
}

RECT RectOf(HWND window) {
  RECT bounds{};
  GetWindowRect(window, &bounds);
  return bounds;
}

}  // namespace

TEST(InfoBox, SlidesInAtTheTaskbarAndOutAfterATagLink) {
  TInfoBox box;
  box.Title = L"Vantrel DialWard";
  box.Message = L"A dial attempt was blocked.[eol][url=https://www.example.com/]More[/url]";
  box.RightTag = L"Dismiss";
  box.Speed = 40;
  int rightTags = 0, closes = 0;
  box.OnRightTag = [&] { ++rightTags; };
  box.OnFormClose = [&] { ++closes; };
  box.Show();
  HWND window = box.Handle();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(FindWindowW(dw::ui::kInfoBoxClass, L"Vantrel DialWard"), window);

  // The notice ends 3 pixels above the taskbar (here the bottom edge; the desktop under test has
  // a thin taskbar window there), its left edge 253 pixels left of the taskbar's right end.
  APPBARDATA taskbar{};
  taskbar.cbSize = sizeof(taskbar);
  if (!SHAppBarMessage(ABM_GETTASKBARPOS, &taskbar)) {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &taskbar.rc, 0);
    taskbar.rc.top = taskbar.rc.bottom;
    taskbar.uEdge = ABE_BOTTOM;
  }
  ASSERT_EQ(taskbar.uEdge, static_cast<UINT>(ABE_BOTTOM));
  const bool slidIn = PumpUntil([&] { return RectOf(window).bottom == taskbar.rc.top - 3; });
  const RECT shown = RectOf(window);
  ASSERT_TRUE(slidIn) << shown.left << "," << shown.top << "," << shown.right << "," << shown.bottom;
  EXPECT_EQ(shown.left, taskbar.rc.right - 253);
  EXPECT_EQ(shown.right - shown.left, 250);
  EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // Message height + 56, + the tag links' 16 since a tag is shown.
  const RECT message = RectOf(FindWindowExW(window, nullptr, L"RICHEDIT50W", nullptr));
  EXPECT_EQ(shown.bottom - shown.top, message.bottom - message.top + 56 + 16);

  EXPECT_EQ(FindWindowExW(window, nullptr, L"TLink", nullptr), FindWindowExW(window, nullptr, L"TLink", L"Dismiss"));
  HWND dismiss = FindWindowExW(window, nullptr, L"TLink", L"Dismiss");
  ASSERT_NE(dismiss, nullptr);
  SendMessageW(dismiss, BM_CLICK, 0, 0);
  EXPECT_EQ(rightTags, 1);
  ASSERT_TRUE(PumpUntil([&] { return closes == 1; }));
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_FALSE(box.Showing());
}

TEST(InfoBox, TimeOutSlidesItOutAndTheCloseButtonToo) {
  TInfoBox box;
  box.Title = L"Timed notice";
  box.Message = L"Update finished.";
  box.TimeOut = 1;
  box.Speed = 0;  // the default 15
  int closes = 0;
  box.OnFormClose = [&] { ++closes; };
  box.Show();
  ASSERT_NE(box.Handle(), nullptr);
  EXPECT_EQ(FindWindowExW(box.Handle(), nullptr, L"TLink", nullptr), nullptr);  // no tags, no links
  const RECT window = RectOf(box.Handle());
  const RECT message = RectOf(FindWindowExW(box.Handle(), nullptr, L"RICHEDIT50W", nullptr));
  EXPECT_EQ(window.bottom - window.top, message.bottom - message.top + 56);
  EXPECT_TRUE(PumpUntil([&] { return closes == 1; }));

  box.TimeOut = 0;
  box.Show();
  HWND close = FindWindowExW(box.Handle(), nullptr, L"TSystemButton", L"Close");
  ASSERT_NE(close, nullptr);
  SendMessageW(close, BM_CLICK, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return closes == 2; }));
}
