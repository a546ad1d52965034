// The console window's frame: caption strip, sizing borders and corners, none of them while the
// window fills the work area.
#include <gtest/gtest.h>

#include "FrameHitTest.h"

namespace {

using dw::console::FrameHitTest;

TEST(FrameHitTest, CaptionBordersAndCornersOfANormalWindow) {
  const SIZE size{800, 600};
  struct Case {
    POINT point;
    LRESULT normal;
    LRESULT maximised;
  };
  // Borders are two pixels wide, so 798 and 799 belong to the right one and 797 does not. The top
  // corners reach four pixels in and win over the caption: 3,3 sizes while 4,3 drags. The bottom
  // corners reach three pixels in, as 2,597 and 3,597 show. A maximised window keeps its caption
  // rows 2 to 18 from column 1 on, and its borders turn into client area. Points outside give
  // HTNOWHERE in both states.
  const Case cases[] = {
      {{400, 1}, HTTOP, HTCLIENT},          {{400, 2}, HTCAPTION, HTCAPTION},
      {{400, 18}, HTCAPTION, HTCAPTION},    {{400, 19}, HTCLIENT, HTCLIENT},
      {{0, 10}, HTLEFT, HTCLIENT},          {{1, 10}, HTLEFT, HTCAPTION},
      {{2, 10}, HTCAPTION, HTCAPTION},      {{799, 300}, HTRIGHT, HTCLIENT},
      {{798, 300}, HTRIGHT, HTCLIENT},      {{797, 300}, HTCLIENT, HTCLIENT},
      {{400, 599}, HTBOTTOM, HTCLIENT},     {{400, 597}, HTCLIENT, HTCLIENT},
      {{3, 3}, HTTOPLEFT, HTCAPTION},       {{4, 3}, HTCAPTION, HTCAPTION},
      {{796, 3}, HTTOPRIGHT, HTCAPTION},    {{2, 597}, HTBOTTOMLEFT, HTCLIENT},
      {{3, 597}, HTCLIENT, HTCLIENT},       {{797, 597}, HTBOTTOMRIGHT, HTCLIENT},
      {{400, 300}, HTCLIENT, HTCLIENT},     {{800, 300}, HTNOWHERE, HTNOWHERE},
      {{-1, 300}, HTNOWHERE, HTNOWHERE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameHitTest(c.point, size, false), c.normal) << c.point.x << "," << c.point.y;
    EXPECT_EQ(FrameHitTest(c.point, size, true), c.maximised) << c.point.x << "," << c.point.y << " maximised";
  }
}

}  // namespace
