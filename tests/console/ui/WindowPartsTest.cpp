// The window parts: caption dragging band, rounded region, gradient fill, the title and footer
// strips doubled to the form's width, the console header stretched from its three parts, and the
// system buttons' commands.
#include <gtest/gtest.h>

#include "CaptionTiles.h"
#include "GdiHandles.h"
#include "KitResources.h"
#include "Picture.h"
#include "Skin.h"
#include "SystemButton.h"
#include "WindowShape.h"

namespace {

using dw::ui::ScopedBitmap;
using dw::ui::ScopedMemoryDc;
using dw::ui::ScopedWindow;
using dw::ui::SelectedObject;

// GDI lets a bitmap be selected into one device context at a time, so a caller must end its own
// selection before it reads a pixel here. That is why the tests below draw inside an inner block.
// A point outside the bitmap gives CLR_INVALID.
COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
  ScopedMemoryDc dc(CreateCompatibleDC(nullptr));
  SelectedObject selected(dc.Get(), bitmap);
  return GetPixel(dc.Get(), x, y);
}

// A 32-bit bitmap to draw into.
ScopedBitmap Canvas(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  // The system allocates the pixel memory and frees it with the bitmap, so the bits pointer is
  // needed for the call alone and is not kept.
  return ScopedBitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
}

// A popup of the STATIC class has neither caption nor frame, so its client area is as large as the
// window: a width of 300 gives columns 0 to 299. The button test relies on the left edge at 200
// when it restores the form.
ScopedWindow Form(int width, int height) {
  return ScopedWindow(CreateWindowExW(0, L"STATIC", L"Form", WS_POPUP | WS_VISIBLE, 200, 150, width, height, nullptr,
                                      nullptr, nullptr, nullptr));
}

}  // namespace

TEST(WindowShape, CaptionDragBandAndRoundedRegion) {
  ScopedWindow form = Form(300, 200);
  ASSERT_TRUE(form);
  struct Case {
    POINT point;
    bool drag;
  };
  // Each edge is tested from both sides. The band takes rows 2 to 18, leaves out column 0 and ends
  // with the form's last column, 299. The points are relative to the form, not to the screen,
  // where it stands at 200,150.
  const Case cases[] = {{{50, 1}, false}, {{50, 2}, true},   {{50, 18}, true},  {{50, 19}, false},
                        {{0, 10}, false}, {{299, 10}, true}, {{300, 10}, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(dw::ui::IsCaptionDrag(form.Get(), c.point), c.drag) << c.point.x << "," << c.point.y;
  }
  dw::ui::SetRoundedRegion(form.Get());
  dw::ui::ScopedRegion region(CreateRectRgn(0, 0, 0, 0));
  // GetWindowRgn copies into a region that must already exist, hence the empty one made above. It
  // returns ERROR for a window without a region, so this also proves that one was set.
  ASSERT_NE(GetWindowRgn(form.Get(), region.Get()), ERROR);
  EXPECT_FALSE(PtInRegion(region.Get(), 0, 0));    // the corner is cut away
  EXPECT_FALSE(PtInRegion(region.Get(), 299, 199));
  EXPECT_TRUE(PtInRegion(region.Get(), 150, 0));
  EXPECT_TRUE(PtInRegion(region.Get(), 7, 7));
}

TEST(WindowShape, VerticalGradientRunsFromTopToBottomColour) {
  ScopedBitmap canvas = Canvas(10, 50);
  ScopedMemoryDc dc(CreateCompatibleDC(nullptr));
  {
    SelectedObject selected(dc.Get(), canvas.Get());
    // As COLORREF values the two ends are 0xFEFCFC and 0xEEF3F4, with blue in the highest byte.
    // Blue therefore falls from 0xFE to 0xEE, and row 25 of 50 has to lie strictly between them,
    // near 0xF6.
    dw::ui::FillVerticalGradient(dc.Get(), RECT{0, 0, 10, 50}, 16710908, 15660020);
  }
  EXPECT_EQ(PixelOf(canvas.Get(), 5, 0), static_cast<COLORREF>(16710908));
  EXPECT_EQ(PixelOf(canvas.Get(), 5, 49), static_cast<COLORREF>(15660020));
  const COLORREF middle = PixelOf(canvas.Get(), 5, 25);
  EXPECT_LT(GetBValue(middle), 0xFE);
  EXPECT_GT(GetBValue(middle), 0xEE);
}

// The strip leaves one pixel free at each side of the form or two in sum: a form of 380 gives 378
// columns. The picture is repeated, not stretched, so column x must equal column x modulo the
// picture's width, also where the last copy is cut off.
TEST(CaptionTiles, StripIsThePictureRepeatedToTheFormWidthMinusTwo) {
  for (auto strip : {dw::ui::Strip::Caption, dw::ui::Strip::Footer}) {
    ScopedBitmap tile = dw::ui::LoadBitmapResource(GetModuleHandleW(nullptr),
                                                   strip == dw::ui::Strip::Caption ? dw::ui::kCaptionExtensionResource
                                                                                   : dw::ui::kFooterExtensionResource);
    const SIZE tileSize = dw::ui::BitmapSize(tile.Get());
    ASSERT_GT(tileSize.cx, 0);
    for (int formWidth : {380, 537, 1000}) {
      ScopedBitmap made = dw::ui::MakeStrip(strip, formWidth);
      const SIZE size = dw::ui::BitmapSize(made.Get());
      EXPECT_EQ(size.cx, formWidth - 2);
      EXPECT_EQ(size.cy, tileSize.cy);
      // The samples are the first column, one just inside the second copy and the strip's last
      // column, formWidth - 3.
      for (int x : {0, static_cast<int>(tileSize.cx) + 1, formWidth - 3}) {
        EXPECT_EQ(PixelOf(made.Get(), x, tileSize.cy - 1), PixelOf(tile.Get(), x % tileSize.cx, tileSize.cy - 1))
            << formWidth << " " << x;
      }
    }
  }
}

TEST(Skin, HeaderIsDrawnFromItsLeftPartRepeatedStripAndRightPart) {
  // The folder does not exist, and the skin must still supply a header picture.
  dw::ui::TSkin skin(L"C:\\no such folder\\", L"Vantrel Free");
  ASSERT_NE(skin.Header(), nullptr);
  constexpr int kWidth = 1000;
  ScopedBitmap canvas = Canvas(kWidth, 124);
  ScopedMemoryDc dc(CreateCompatibleDC(nullptr));
  {
    SelectedObject selected(dc.Get(), canvas.Get());
    dw::ui::DrawStretchedHeader(dc.Get(), skin.Header(), RECT{0, 0, kWidth, 124});
  }
  for (int y : {10, 100}) {
    EXPECT_EQ(PixelOf(canvas.Get(), 20, y), PixelOf(skin.Header(), 20, y));
    EXPECT_EQ(PixelOf(canvas.Get(), 549, y), PixelOf(skin.Header(), 549, y));
    // Columns 0 to 549 are copied as they are and the last 250 columns stick to the right edge.
    // The gap between repeats a pattern 5 pixels wide that starts at column 550. At a width of
    // 1000 the gap is 550 to 749, so column 700 shows 550 + 150 % 5 = 550, and column 750 shows
    // 550 again as the start of the right part.
    EXPECT_EQ(PixelOf(canvas.Get(), 700, y), PixelOf(skin.Header(), 550 + (700 - 550) % 5, y));
    EXPECT_EQ(PixelOf(canvas.Get(), kWidth - 1, y), PixelOf(skin.Header(), 799, y));
    EXPECT_EQ(PixelOf(canvas.Get(), kWidth - 250, y), PixelOf(skin.Header(), 550, y));
  }
}

TEST(SystemButton, ButtonsSendTheirCommandsToTheForm) {
  ScopedWindow form = Form(300, 200);
  ASSERT_TRUE(form);
  HWND maximize = dw::ui::CreateSystemButton(form.Get(), dw::ui::SystemButtonKind::Maximize, 250, 5);
  ASSERT_NE(maximize, nullptr);
  wchar_t caption[32] = {};
  GetWindowTextW(maximize, caption, 32);
  EXPECT_STREQ(caption, L"Maximize");

  // BM_CLICK is sent, not posted, so the click has been handled when the call returns and the form
  // can be measured at once.
  SendMessageW(maximize, BM_CLICK, 0, 0);
  RECT work{}, bounds{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(form.Get(), &bounds);
  // Maximised means exactly the work area, which leaves the taskbar visible. The same button then
  // changes its caption and serves as the way back.
  EXPECT_TRUE(EqualRect(&work, &bounds));
  GetWindowTextW(maximize, caption, 32);
  EXPECT_STREQ(caption, L"Restore");

  SendMessageW(maximize, BM_CLICK, 0, 0);
  GetWindowRect(form.Get(), &bounds);
  EXPECT_EQ(bounds.left, 200);
  EXPECT_EQ(bounds.right - bounds.left, 300);

  // Close comes last because it destroys the form together with its child buttons. The form's
  // handle is then taken out of its owner, since there is no window left to destroy.
  HWND close = dw::ui::CreateSystemButton(form.Get(), dw::ui::SystemButtonKind::Close, 275, 5);
  SendMessageW(close, BM_CLICK, 0, 0);
  EXPECT_FALSE(IsWindow(form.Get()));  // a STATIC form closes by destroying itself
  (void)form.Take();
}
