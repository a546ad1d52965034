// Underlined link labels.
#include "Link.h"

#include <memory>

#include "GdiHandles.h"
#include "KitFonts.h"
#include "WindowClass.h"

namespace dw::ui {
namespace {

// Implements a clickable text label as a window class of its own. CreateLink allocates a LinkState
// and passes it to the window, whose procedure fetches it for each message and frees it when the
// window goes. Mouse messages switch the hover flag and ask for a repaint, and Paint picks the
// colour from that flag. The caption is kept by the window itself and read again at each paint.
constexpr wchar_t kClassName[] = L"TLink";

struct LinkState {
  COLORREF background;
  bool mouseInside = false;
  HFONT font = GetKitFont(KitFont::Underlined);  // not owned; a layout may set another
};

void Notify(HWND link) {
  // The message is sent, not posted, so the parent has finished handling the click before this
  // returns; the caller does not use the state afterwards.
  SendMessageW(GetParent(link), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(link), BN_CLICKED), reinterpret_cast<LPARAM>(link));
}

void Paint(HWND link, const LinkState& state) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(link, &paint);
  RECT client;
  GetClientRect(link, &client);
  SetDCBrushColor(dc, state.background);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  wchar_t text[256] = {};
  // At most 255 characters are drawn; text wider than the label ends in an ellipsis.
  const int length = GetWindowTextW(link, text, 256);
  SelectedObject font(dc, state.font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, state.mouseInside ? kLinkShadeColour : kLinkNormalColour);
  const UINT align = (GetWindowLongW(link, GWL_STYLE) & SS_RIGHT) ? DT_RIGHT : DT_LEFT;
  DrawTextW(dc, text, length, &client, align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  EndPaint(link, &paint);
}

LRESULT CALLBACK LinkProcedure(HWND link, UINT message, WPARAM wParam, LPARAM lParam) {
  return GuardedProcedure(link, message, wParam, lParam, [&]() -> LRESULT {
    auto* state = WindowObject<LinkState>(link, message, lParam);
    if (!state) return DefWindowProcW(link, message, wParam, lParam);
    switch (message) {
      case WM_NCDESTROY:
        // The pointer is cleared before the state is deleted, so that the window no longer refers
        // to freed memory.
        SetWindowLongPtrW(link, GWLP_USERDATA, 0);
        delete state;
        return 0;
      case WM_ERASEBKGND:
        // Reports the background as erased, because Paint fills the whole client area; erasing
        // first would flicker.
        return 1;
      case WM_PAINT:
        Paint(link, *state);
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state->font);
      case WM_SETFONT:
        // A null font brings back the underlined one. The state does not own the font, so whoever
        // sets one must keep it alive while the link uses it.
        state->font = wParam ? reinterpret_cast<HFONT>(wParam) : GetKitFont(KitFont::Underlined);
        if (LOWORD(lParam)) InvalidateRect(link, nullptr, FALSE);
        return 0;
      case WM_SETTEXT: {
        // The default procedure must store the new caption before the repaint is requested.
        const LRESULT result = DefWindowProcW(link, message, wParam, lParam);
        InvalidateRect(link, nullptr, FALSE);
        return result;
      }
      case WM_MOUSEMOVE:
        if (!state->mouseInside) {
          state->mouseInside = true;
          // A leave request is used up when WM_MOUSELEAVE arrives, so it is made anew at the first
          // move after each entry.
          TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, link, 0};
          TrackMouseEvent(&track);
          InvalidateRect(link, nullptr, FALSE);
        }
        return 0;
      case WM_MOUSELEAVE:
        state->mouseInside = false;
        InvalidateRect(link, nullptr, FALSE);
        return 0;
      case WM_LBUTTONUP:
      case BM_CLICK:
        Notify(link);
        return 0;
    }
    return DefWindowProcW(link, message, wParam, lParam);
  });
}

}  // namespace

HWND CreateLink(HWND parent, const wchar_t* caption, int id, int x, int y, int width, int height,
                COLORREF background) {
  if (!EnsureWindowClass(kClassName, LinkProcedure, HandCursor())) return nullptr;
  auto state = std::make_unique<LinkState>(LinkState{background});
  HWND link = CreateWindowExW(0, kClassName, caption, WS_CHILD | WS_VISIBLE, x, y, width, height, parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                              state.get());
  if (link) (void)state.release();  // freed by the window at WM_NCDESTROY
  return link;
}

}  // namespace dw::ui
