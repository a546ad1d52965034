// Tiled title and footer strips.
#include "CaptionTiles.h"

#include "KitResources.h"
#include "Picture.h"

namespace dw::ui {

// Widens a small tile into a strip in two off-screen steps, doubling and then cutting, and copies
// finished strips to a target device context. The overload taking a Strip only picks the resource
// and passes it on. Each returned bitmap belongs to the caller, and an empty one reports failure.
ScopedBitmap MakeStrip(HBITMAP tile, int formWidth) {
  const SIZE size = BitmapSize(tile);
  const int target = formWidth - 2;
  // The upper bound also keeps the doubling below far from integer overflow.
  if (size.cx <= 0 || size.cy <= 0 || target <= 0 || target > 16384) return {};
  WindowDc screen(nullptr);
  ScopedMemoryDc source(CreateCompatibleDC(screen.Get()));
  ScopedMemoryDc work(CreateCompatibleDC(screen.Get()));
  if (!source || !work) return {};

  // Double the picture's width until it reaches the form's width, then cut it.
  int width = size.cx;
  while (width < formWidth) width *= 2;
  ScopedBitmap doubled(CreateCompatibleBitmap(screen.Get(), width, size.cy));
  if (!doubled) return {};
  {
    // This scope deselects both bitmaps before doubled is selected again, since a bitmap can be in
    // only one device context.
    SelectedObject from(source.Get(), tile);
    SelectedObject to(work.Get(), doubled.Get());
    BitBlt(work.Get(), 0, 0, size.cx, size.cy, source.Get(), 0, 0, SRCCOPY);
    // A 50-pixel tile for a 300-pixel form grows to 100, 200 and 400, then is cut to 298.
    for (int filled = size.cx; filled < width; filled *= 2) {
      BitBlt(work.Get(), filled, 0, filled, size.cy, work.Get(), 0, 0, SRCCOPY);
    }
  }
  ScopedBitmap cut(CreateCompatibleBitmap(screen.Get(), target, size.cy));
  if (!cut) return {};
  SelectedObject from(source.Get(), doubled.Get());
  SelectedObject to(work.Get(), cut.Get());
  BitBlt(work.Get(), 0, 0, target, size.cy, source.Get(), 0, 0, SRCCOPY);
  return cut;
}

ScopedBitmap MakeStrip(Strip strip, int formWidth) {
  ScopedBitmap tile = LoadBitmapResource(GetModuleHandleW(nullptr), strip == Strip::Caption
                                                                        ? kCaptionExtensionResource
                                                                        : kFooterExtensionResource);
  return MakeStrip(tile.Get(), formWidth);
}

void DrawStrip(HDC dc, HBITMAP strip, int x, int y) {
  const SIZE size = BitmapSize(strip);
  if (size.cx <= 0) return;
  ScopedMemoryDc source(CreateCompatibleDC(dc));
  if (!source) return;
  SelectedObject selected(source.Get(), strip);
  BitBlt(dc, x, y, size.cx, size.cy, source.Get(), 0, 0, SRCCOPY);
}

}  // namespace dw::ui
