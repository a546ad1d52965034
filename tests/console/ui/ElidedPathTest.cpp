// ElidePath: paths shortened with "...\" always fit the width and keep as much of their end as fits.
#include "ElidedPath.h"

#include <gtest/gtest.h>

#include "GdiHandles.h"
#include "KitFonts.h"

namespace {

// Measures with the font selected into dc, so its results compare with ElidePath's only while both
// use the same DC and font.
int Width(HDC dc, const std::wstring& text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

}  // namespace

TEST(ElidePath, ShortensFromTheFrontAndAlwaysFits) {
  dw::ui::ScopedMemoryDc dc(CreateCompatibleDC(nullptr));
  // Selected before anything is measured, since both reference widths depend on it. Declared after
  // dc, so it is destroyed while the DC still exists.
  dw::ui::SelectedObject font(dc.Get(), dw::ui::GetKitFont(dw::ui::KitFont::Normal));
  const std::wstring path = L"C:\\Program Files\\Some Vendor\\Dialing Tools\\Version 2\\fastdialer.exe";
  const int full = Width(dc.Get(), path);
  const int nameOnly = Width(dc.Get(), L"...\\fastdialer.exe");

  EXPECT_EQ(dw::ui::ElidePath(dc.Get(), path, full), path);

  const std::wstring medium = dw::ui::ElidePath(dc.Get(), path, full * 2 / 3);
  EXPECT_EQ(medium.rfind(L"C:\\...\\", 0), 0u) << medium;
  EXPECT_TRUE(medium.ends_with(L"\\Version 2\\fastdialer.exe")) << medium;

  EXPECT_EQ(dw::ui::ElidePath(dc.Get(), path, nameOnly), L"...\\fastdialer.exe");

  // Ten pixels too few for the whole name: now the name loses its end, giving dots on both sides.
  const std::wstring cut = dw::ui::ElidePath(dc.Get(), path, nameOnly - 10);
  EXPECT_EQ(cut.rfind(L"...\\fast", 0), 0u) << cut;
  EXPECT_TRUE(cut.ends_with(L"...")) << cut;

  // Width 0 is met only by a text that measures nothing.
  for (int width : {full - 1, full / 2, full / 3, nameOnly + 3, nameOnly - 1, 30, 5, 0}) {
    const std::wstring shown = dw::ui::ElidePath(dc.Get(), path, width);
    EXPECT_LE(Width(dc.Get(), shown), width) << width << L" " << shown;
  }
  // The width is measured from the expected text, so an exact fit must be accepted, with server
  // and share kept as the root.
  const std::wstring share = dw::ui::ElidePath(dc.Get(), L"\\\\server\\share\\deep\\folder\\file.exe",
                                               Width(dc.Get(), L"\\\\server\\share\\...\\file.exe"));
  EXPECT_EQ(share, L"\\\\server\\share\\...\\file.exe");
}
