// The rounded outline of a form.
#include "RoundFrame.h"

#include "GdiHandles.h"

namespace dw::ui {

// The null brush leaves the form's inside unpainted. pen is declared before usePen, so it is
// deselected before it is deleted.
void TRoundFrame::Paint(HWND window, HDC dc) const {
  RECT client{};
  if (!GetClientRect(window, &client)) return;
  ScopedPen pen(CreatePen(PS_SOLID, 1, colour_));
  SelectedObject usePen(dc, pen.Get());
  SelectedObject useBrush(dc, GetStockObject(NULL_BRUSH));
  RoundRect(dc, client.left, client.top, client.right, client.bottom, radius_, radius_);
}

}  // namespace dw::ui
