// The step indicator's progress bar; see StepBar.h.
#include "StepBar.h"

#include "ComponentName.h"
#include "WindowClass.h"
#include "WizardSteps.h"

namespace dw::wizard {

namespace {

LRESULT CALLBACK StepBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ui::GuardedProcedure(window, message, wParam, lParam, [&]() -> LRESULT {
    if (message == WM_ERASEBKGND) {
      RECT area{};
      GetClientRect(window, &area);
      const HDC dc = reinterpret_cast<HDC>(wParam);
      SetDCBrushColor(dc, kStepLitColour);
      FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
      return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  });
}

}  // namespace

HWND CreateStepBar(HWND parent, console::ControlPlace place) {
  ui::EnsureWindowClass(kStepBarClass, &StepBarProc, nullptr, CS_HREDRAW | CS_VREDRAW);
  const HWND bar = CreateWindowExW(0, kStepBarClass, L"", WS_CHILD | WS_VISIBLE, place.x, place.y, place.width,
                                   place.height, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (bar) ui::SetComponentName(bar, L"shpProgress");
  return bar;
}

}  // namespace dw::wizard
