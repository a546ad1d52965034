// The main windows' stored place; see StoredPlacement.h.
#include "StoredPlacement.h"

#include <algorithm>
#include <optional>

#include "ConsoleValues.h"
#include "ProductStore.h"
#include "SystemButton.h"

namespace dw::console {

void RestorePlacement(HWND window, SIZE size) {
  if (std::optional<WINDOWPLACEMENT> placement = ParsePosition(store::ReadSetting(L"Position"))) {
    // The place only: the window shows once its pages are ready.
    placement->showCmd = SW_HIDE;
    SetWindowPlacement(window, &*placement);
    return;
  }
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int x = std::max<int>(work.left, work.left + (work.right - work.left - size.cx) / 2);
  const int y = std::max<int>(work.top, work.top + (work.bottom - work.top - size.cy) / 2);
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void StorePlacement(HWND window) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  if (!ui::IsMaximizedToWorkArea(window) && GetWindowPlacement(window, &placement)) {
    store::WriteSetting(L"Position", FormatPosition(placement));
  }
}

}  // namespace dw::console
