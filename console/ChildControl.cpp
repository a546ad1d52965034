// Child controls and panels of the console; see ChildControl.h.
#include "ChildControl.h"

#include "ComponentName.h"
#include "WindowClass.h"
#include "WindowShape.h"

namespace dw::console {

namespace {

// Creates the console's child windows and reads their captions back. Panels share one window class
// whose procedure paints them white and sends commands, notifications and owner-draw requests to
// the parent, so nested panels relay a control's message upwards until a window handles it. The
// parent's answer travels back to the control the same way.
constexpr wchar_t kPanelClass[] = L"DwConsolePanel";

LRESULT CALLBACK PanelProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ui::GuardedProcedure(window, message, wParam, lParam, [&]() -> LRESULT {
    switch (message) {
      case WM_ERASEBKGND:
        return ui::EraseInWindowColour(window, wParam);
      case WM_COMMAND:
      case WM_NOTIFY:
      case WM_DRAWITEM:
        return SendMessageW(GetParent(window), message, wParam, lParam);
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLORBTN: {
        // Labels and check boxes take the colour their owner gives them, on the panel's white.
        const LRESULT answer = SendMessageW(GetParent(window), message, wParam, lParam);
        if (answer != 0) return answer;
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
    }
    return DefWindowProcW(window, message, wParam, lParam);
  });
}

}  // namespace

HWND AddControl(HWND parent, const wchar_t* className, const std::wstring& text, DWORD style, ControlPlace place,
                int id, HFONT font, const wchar_t* componentName) {
  // For a child window the menu argument carries the control id, which comes back in the low word
  // of WM_COMMAND. The cast through INT_PTR widens it to pointer size.
  const HWND control = CreateWindowExW(0, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, place.x, place.y,
                                       place.width, place.height, parent,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                                       nullptr);
  if (control == nullptr) return nullptr;
  // The control only borrows the font, so the font must outlive it.
  if (font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (componentName) ui::SetComponentName(control, componentName);
  return control;
}

HWND CreatePanel(HWND parent, ControlPlace place, const wchar_t* componentName) {
  ui::EnsureWindowClass(kPanelClass, &PanelProcedure, nullptr, 0);
  // Without WS_VISIBLE the panel stays hidden until its caller shows it. WS_EX_CONTROLPARENT lets
  // Tab navigation reach the controls inside.
  const HWND panel = CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, L"", WS_CHILD | WS_CLIPCHILDREN, place.x,
                                     place.y, place.width, place.height, parent, nullptr, GetModuleHandleW(nullptr),
                                     nullptr);
  if (panel && componentName) ui::SetComponentName(panel, componentName);
  return panel;
}

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  // One more character for the terminator. The reported length can exceed the real one, so the
  // copied count sets the final size.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

}  // namespace dw::console
