// The console's modal dialog form; see ModalForm.h.
#include "ModalForm.h"

#include <algorithm>

#include "CaptionTiles.h"
#include "ChildControl.h"
#include "KitFonts.h"
#include "ModalLoop.h"
#include "SystemButton.h"
#include "WindowClass.h"
#include "WindowShape.h"

namespace dw::console {

namespace {

// Runs a borderless modal dialog for the forms derived from it. CreateForm must succeed first, as
// it makes the hidden window and its brushes; RunModal then loops until Close sets the done flag,
// and the destructor destroys the window. Messages pass from WindowProc to Handle, which offers
// commands to the derived form before acting itself. The body and the controls' backgrounds share
// one gradient brush, so the labels blend in with the form.
constexpr int kCloseButtonId = 90;

// A class name longer than 15 characters is cut to fit the buffer, which cannot turn it into
// "Edit".
bool IsEdit(HWND control) {
  wchar_t className[16] = {};
  GetClassNameW(control, className, ARRAYSIZE(className));
  return _wcsicmp(className, L"Edit") == 0;
}
constexpr COLORREF kTextColour = RGB(0x20, 0x20, 0x20);

// The body as a brush: a pattern one form high, so that a control painted with it (its origin set
// to the control's place) continues the gradient behind it.
ui::ScopedBrush MakeBackground(int height, COLORREF top, COLORREF bottom) {
  ui::WindowDc screen(nullptr);
  ui::ScopedMemoryDc memory(CreateCompatibleDC(screen.Get()));
  ui::ScopedBitmap pattern(CreateCompatibleBitmap(screen.Get(), 8, std::max(height, 1)));
  if (!memory || !pattern) return ui::ScopedBrush(CreateSolidBrush(bottom));
  {
    // The inner scope ends the selection before the brush is made from the bitmap. The brush keeps
    // its own copy of the pattern, so the bitmap may go when the function returns.
    ui::SelectedObject selected(memory.Get(), pattern.Get());
    ui::FillVerticalGradient(memory.Get(), RECT{0, 0, 8, height}, top, bottom);
  }
  return ui::ScopedBrush(CreatePatternBrush(pattern.Get()));
}

}  // namespace

TModalForm::TModalForm(ModalFormLook look) : look_(look) {}

TModalForm::~TModalForm() {
  // The derived form is gone by now: messages its controls send while they are destroyed (focus
  // changes) must not reach its handlers.
  destroying_ = true;
  if (window_) DestroyWindow(window_);
}

bool TModalForm::CreateForm(HWND owner, const std::wstring& caption) {
  if (!ui::EnsureWindowClass(look_.className, &TModalForm::WindowProc)) return false;
  const SIZE size = look_.clientSize;
  window_ = CreateWindowExW(WS_EX_CONTROLPARENT, look_.className, caption.c_str(), WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                            size.cx, size.cy, owner, nullptr, GetModuleHandleW(nullptr), this);
  if (!window_) return false;
  background_ = MakeBackground(size.cy, look_.backgroundTop, look_.backgroundBottom);
  captionStrip_ = ui::MakeStrip(ui::Strip::Caption, size.cx);
  if (captionStrip_) captionBrush_.Reset(CreatePatternBrush(captionStrip_.Get()));
  footerStrip_ = ui::MakeStrip(ui::Strip::Footer, size.cx);
  caption_ = AddControl(window_, L"STATIC", caption, SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS,
                        {12, 6, size.cx - 12 - ui::kSystemButtonSize - 16, 16}, -1, ui::GetKitFont(ui::KitFont::Title),
                        L"labCaption");
  ui::CreateSystemButton(window_, ui::SystemButtonKind::Close, size.cx - ui::kSystemButtonSize - 8, 5,
                         kCloseButtonId);
  ui::SetRoundedRegion(window_);
  return true;
}

bool TModalForm::RunModal(HWND owner, HWND firstFocus) {
  if (!window_) return false;
  // Both flags are reset for each run; a form closed once would otherwise count as finished when
  // shown again.
  done_ = false;
  confirmed_ = false;
  ui::RunModal(window_, owner, done_, firstFocus);
  return confirmed_;
}

void TModalForm::Close(bool confirmed) {
  // Only the first close counts, so a cancel arriving after OK cannot change the answer.
  if (done_) return;
  confirmed_ = confirmed;
  done_ = true;
  // Wakes the loop when the close came as a message sent from elsewhere.
  PostMessageW(window_, WM_NULL, 0, 0);
}

LRESULT CALLBACK TModalForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ui::GuardedProcedure(window, message, wParam, lParam, [&]() -> LRESULT {
    auto* form = ui::WindowObject<TModalForm>(window, message, lParam);
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    // Stored this early because messages arrive while CreateWindowExW is still running, and the
    // handlers use window_.
    if (message == WM_NCCREATE) form->window_ = window;
    if (message == WM_NCDESTROY) {
      // The handle is no longer valid after this message; clearing it keeps the destructor from
      // destroying the window a second time and makes RunModal refuse.
      form->window_ = nullptr;
      return DefWindowProcW(window, message, wParam, lParam);
    }
    return form->Handle(message, wParam, lParam);
  });
}

LRESULT TModalForm::ControlColour(HDC dc, HWND control) {
  SetBkMode(dc, TRANSPARENT);
  RECT place{};
  GetWindowRect(control, &place);
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&place), 2);
  if (control == caption_ && captionBrush_) {
    // The title strip, drawn at (1, 0), continues behind the form's caption.
    SetTextColor(dc, RGB(255, 255, 255));
    // With the label at (12, 6) the origin is (-11, -6): its first pixel shows strip column 11,
    // which the form draws at its own column 12.
    SetBrushOrgEx(dc, 1 - place.left, -place.top, nullptr);
    return reinterpret_cast<LRESULT>(captionBrush_.Get());
  }
  SetTextColor(dc, kTextColour);
  // A control at (20, 68) gets the origin (-20, -68), so its top-left pixel shows the same part of
  // the gradient as the form has there.
  SetBrushOrgEx(dc, -place.left, -place.top, nullptr);
  return reinterpret_cast<LRESULT>(background_.Get());
}

LRESULT TModalForm::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // While the base destructor runs, OnCommand is pure virtual again, and calling it would end
      // the program.
      if (destroying_) return 0;
      if (OnCommand(LOWORD(wParam), HIWORD(wParam))) return 0;
      // A derived form that leaves Cancel unhandled still closes, with the answer false.
      if (LOWORD(wParam) == IDCANCEL) Close(false);
      return 0;
    case DM_GETDEFID:
      // This is no system dialog box, so it has to name OK itself as the default button that Enter
      // presses.
      return MAKELRESULT(IDOK, DC_HASDEFID);
    case WM_CLOSE:
      Close(false);
      return 0;
    case WM_CTLCOLORSTATIC:
      // Disabled and read-only edits ask here too; they keep the system's look.
      if (IsEdit(reinterpret_cast<HWND>(lParam))) break;
      [[fallthrough]];
    case WM_CTLCOLORBTN:
      if (background_) return ControlColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
      break;
    case WM_NCHITTEST:
      return ui::CaptionHitTest(window_, wParam, lParam);
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers the whole client area
    case WM_PAINT:
      Paint();
      return 0;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

// Paints from back to front: the body, the two strips, then the round frame, which comes last so
// that the strips do not cover it.
void TModalForm::Paint() {
  PAINTSTRUCT paint{};
  const HDC dc = BeginPaint(window_, &paint);
  RECT area{};
  GetClientRect(window_, &area);
  // The pattern has to start at the form's corner, the point from which ControlColour works out
  // its shifts.
  SetBrushOrgEx(dc, 0, 0, nullptr);
  if (background_) {
    FillRect(dc, &area, background_.Get());
  } else {
    ui::FillVerticalGradient(dc, area, look_.backgroundTop, look_.backgroundBottom);
  }
  if (captionStrip_) {
    ui::DrawStrip(dc, captionStrip_.Get(), 1, 0);
  } else {
    ui::DrawTitleStrip(dc, RECT{0, 0, area.right, kCaptionHeight}, L"", 0, 0);
  }
  ui::DrawStrip(dc, footerStrip_.Get(), 1, area.bottom - kFooterHeight);
  frame_.Paint(window_, dc);
  EndPaint(window_, &paint);
}

}  // namespace dw::console
