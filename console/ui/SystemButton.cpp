// Picture buttons that send system commands to their form.
#include "SystemButton.h"

#include <memory>

#include "GdiHandles.h"
#include "Picture.h"
#include "WindowClass.h"

namespace dw::ui {
namespace {

// Implements a picture button as a window class whose state object lives as long as its window.
// CreateSystemButton hands the object over as the create parameter, WindowObject stores it with
// the window, and WM_NCDESTROY deletes it. Mouse messages only change two flags and ask for a
// repaint; Paint picks the picture from them. A completed click and BM_CLICK both end in Press,
// which acts on the top-level form. The form's place before maximising is kept in window
// properties on the form itself, so any button or caller can restore it.
constexpr wchar_t kClassName[] = L"TSystemButton";
// In the order left, top, right, bottom, which saving and restoring both rely on.
constexpr wchar_t kRestoreProperty[][24] = {L"DialWard.RestoreLeft", L"DialWard.RestoreTop", L"DialWard.RestoreRight",
                                            L"DialWard.RestoreBottom"};

struct ButtonState {
  SystemButtonKind kind;
  ScopedBitmap hover, pressed, normal;
  bool mouseInside = false;
  bool mouseDown = false;

  void LoadPictures() {
    // Indexed by the value of SystemButtonKind, so the order must match the enum.
    static constexpr const wchar_t* kNames[] = {L"Min", L"Max", L"Restore", L"Close"};
    const std::wstring name = kNames[static_cast<int>(kind)];
    HMODULE module = GetModuleHandleW(nullptr);
    hover = LoadBitmapResource(module, (name + L"Up").c_str());
    pressed = LoadBitmapResource(module, (name + L"Down").c_str());
    normal = LoadBitmapResource(module, name.c_str());
  }
};

const wchar_t* CaptionOf(SystemButtonKind kind) {
  switch (kind) {
    case SystemButtonKind::Minimize: return L"Minimize";
    case SystemButtonKind::Maximize: return L"Maximize";
    case SystemButtonKind::Restore: return L"Restore";
    case SystemButtonKind::Close: return L"Close";
  }
  return L"";
}

void Paint(HWND window, ButtonState& state) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  HBITMAP picture = state.mouseDown && state.mouseInside ? state.pressed.Get()
                    : state.mouseInside                  ? state.hover.Get()
                                                         : state.normal.Get();
  const SIZE size = BitmapSize(picture);
  if (size.cx > 0) {
    ScopedMemoryDc source(CreateCompatibleDC(dc));
    SelectedObject selected(source.Get(), picture);
    TransparentBlt(dc, 0, 0, size.cx, size.cy, source.Get(), 0, 0, size.cx, size.cy, RGB(255, 255, 255));
  }
  EndPaint(window, &paint);
}

void Press(HWND window, ButtonState& state) {
  // The button may sit in a nested child window; the command is for the top-level one.
  HWND form = GetAncestor(window, GA_ROOT);
  switch (state.kind) {
    case SystemButtonKind::Minimize:
      SendMessageW(form, WM_SYSCOMMAND, SC_MINIMIZE, 0);
      break;
    case SystemButtonKind::Maximize:
      MaximizeToWorkArea(form);
      state.kind = SystemButtonKind::Restore;
      break;
    case SystemButtonKind::Restore:
      RestoreFromWorkArea(form);
      state.kind = SystemButtonKind::Maximize;
      break;
    case SystemButtonKind::Close:
      SendMessageW(form, WM_SYSCOMMAND, SC_CLOSE, 0);
      return;  // the button may be gone now
  }
  // After a maximise or restore the button shows the opposite action. Minimise also comes here and
  // reloads the same pictures.
  if (IsWindow(window)) {
    state.LoadPictures();
    SetWindowTextW(window, CaptionOf(state.kind));
    InvalidateRect(window, nullptr, TRUE);
  }
}

LRESULT CALLBACK ButtonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return GuardedProcedure(window, message, wParam, lParam, [&]() -> LRESULT {
    auto* state = WindowObject<ButtonState>(window, message, lParam);
    // Messages sent before WM_NCCREATE, or after WM_NCDESTROY has cleared the pointer, find no
    // state.
    if (!state) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
      case WM_NCDESTROY:
        // Cleared before the delete, so that no later message picks up the freed object.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        delete state;
        return 0;
      case WM_ERASEBKGND:
        return 1;  // the parent's background shows through the white parts
      case WM_PAINT:
        Paint(window, *state);
        return 0;
      case WM_MOUSEMOVE:
        if (!state->mouseInside) {
          state->mouseInside = true;
          // Windows reports one leave per request, so tracking is asked for again at each entry;
          // mouseInside keeps further moves from repeating it.
          TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 0};
          TrackMouseEvent(&track);
          InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
      case WM_MOUSELEAVE:
        state->mouseInside = false;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
      case WM_LBUTTONDOWN:
        state->mouseDown = true;
        // With the mouse captured, the release arrives here even when it happens off the button.
        SetCapture(window);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
      case WM_LBUTTONUP: {
        const bool wasDown = state->mouseDown;
        state->mouseDown = false;
        ReleaseCapture();
        RECT client;
        GetClientRect(window, &client);
        // Captured coordinates can be negative: a release 3 pixels left of the button arrives as
        // 65533, and the cast to short makes it -3, outside the client area.
        POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        InvalidateRect(window, nullptr, TRUE);
        // Comes last because closing the form can destroy this window and delete state.
        if (wasDown && PtInRect(&client, point)) Press(window, *state);
        return 0;
      }
      case BM_CLICK:
        Press(window, *state);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  });
}

}  // namespace

HWND CreateSystemButton(HWND parent, SystemButtonKind kind, int x, int y, int id) {
  if (!EnsureWindowClass(kClassName, ButtonProcedure, nullptr, CS_HREDRAW | CS_VREDRAW)) {
    return nullptr;
  }
  auto state = std::make_unique<ButtonState>();
  // LoadPictures builds the resource names from kind, so kind is set first.
  state->kind = kind;
  state->LoadPictures();
  HWND button = CreateWindowExW(0, kClassName, CaptionOf(kind), WS_CHILD | WS_VISIBLE, x, y, kSystemButtonSize,
                                kSystemButtonSize, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                GetModuleHandleW(nullptr), state.get());
  if (button) (void)state.release();  // the window owns it now and frees it at WM_NCDESTROY
  return button;
}

void MaximizeToWorkArea(HWND form) {
  RECT bounds{};
  if (!GetWindowRect(form, &bounds)) return;
  const LONG values[] = {bounds.left, bounds.top, bounds.right, bounds.bottom};
  for (int i = 0; i < 4; ++i) {
    SetPropW(form, kRestoreProperty[i], reinterpret_cast<HANDLE>(static_cast<INT_PTR>(values[i])));
  }
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromWindow(form, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const RECT& work = monitor.rcWork;
  SetWindowPos(form, nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void RestoreFromWorkArea(HWND form) {
  // The right edge serves as the mark of a saved place. GetPropW gives null for a stored 0 as well
  // as for a missing property, and a form at the screen's top left corner stores 0 for left and
  // top.
  if (!GetPropW(form, kRestoreProperty[2])) return;
  LONG values[4];
  for (int i = 0; i < 4; ++i) {
    // Removing returns the value and also ends the maximised state, so a second restore does
    // nothing.
    values[i] = static_cast<LONG>(reinterpret_cast<INT_PTR>(RemovePropW(form, kRestoreProperty[i])));
  }
  SetWindowPos(form, nullptr, values[0], values[1], values[2] - values[0], values[3] - values[1],
               SWP_NOZORDER | SWP_NOACTIVATE);
}

bool IsMaximizedToWorkArea(HWND form) { return GetPropW(form, kRestoreProperty[2]) != nullptr; }

}  // namespace dw::ui
