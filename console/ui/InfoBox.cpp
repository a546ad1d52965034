// The sliding notice window.
#include "InfoBox.h"

#include <shellapi.h>

#include <algorithm>

#include "CaptionTiles.h"
#include "GdiHandles.h"
#include "KitFonts.h"
#include "Link.h"
#include "RichTextMarkup.h"
#include "SRichEdit.h"
#include "SystemButton.h"
#include "WindowClass.h"

#include <richedit.h>

namespace dw::ui {
namespace {

// Shows a notice that slides out from the taskbar's edge and back again. Show builds a fresh
// window at its resting place, shifts it fully behind the edge and starts a timer. Each tick calls
// Step, which changes offset_ and lets Place move and clip the window. Hide only reverses the
// direction; Finish hides the window and reports the close once the slide is complete. The edge
// and final rectangle found in Build drive all of this, so Build must run before any placing.
constexpr int kTitleHeight = 27;
constexpr int kMessageTop = 34;
constexpr int kMessageMargin = 8;
// A message 40 pixels high gives a window of 96, or 112 with a row of tags.
constexpr int kExtraHeight = 56;   // title, margins and the space below the message
constexpr int kTagHeight = 16;
constexpr int kEdgeGap = 3;
constexpr int kLeftOfTaskbarEnd = 253;
constexpr int kCorner = 4;
constexpr int kMaxMessageHeight = 400;
constexpr UINT_PTR kSlideTimer = 1;
constexpr UINT_PTR kTimeOutTimer = 2;
constexpr int kLeftTagId = 11, kRightTagId = 12, kCloseId = 13;

struct Taskbar {
  RECT bounds{};
  UINT edge = ABE_BOTTOM;
};

// Where the taskbar is; without a shell taskbar, the side where the work area leaves room, else
// the bottom edge of the work area.
Taskbar FindTaskbar() {
  Taskbar taskbar;
  APPBARDATA data{};
  data.cbSize = sizeof(data);
  if (SHAppBarMessage(ABM_GETTASKBARPOS, &data)) {
    taskbar.bounds = data.rc;
    taskbar.edge = data.uEdge;
    return taskbar;
  }
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  // With a work area starting at x = 62 on a 1920 by 1080 screen, the left case yields a bar from
  // (0, 0) to (62, 1080).
  if (work.top > screen.top) {
    taskbar = {{screen.left, screen.top, screen.right, work.top}, ABE_TOP};
  } else if (work.left > screen.left) {
    taskbar = {{screen.left, screen.top, work.left, screen.bottom}, ABE_LEFT};
  } else if (work.right < screen.right) {
    taskbar = {{work.right, screen.top, screen.right, screen.bottom}, ABE_RIGHT};
  } else {
    // When the work area fills the screen this is an empty rectangle on the bottom edge, which
    // still serves as an anchor.
    taskbar = {{work.left, work.bottom, work.right, std::max(work.bottom, screen.bottom)}, ABE_BOTTOM};
  }
  return taskbar;
}

// Intersects an octagon, the window with its corners cut, with the part that may be seen. The
// caller owns the result, which is null on failure.
HRGN CutCornerRegion(int width, int height, int visibleLeft, int visibleTop, int visibleRight, int visibleBottom) {
  const POINT corners[] = {{kCorner, 0},          {width - kCorner, 0},      {width, kCorner},
                           {width, height - kCorner}, {width - kCorner, height}, {kCorner, height},
                           {0, height - kCorner}, {0, kCorner}};
  ScopedRegion shape(CreatePolygonRgn(corners, 8, WINDING));
  ScopedRegion visible(CreateRectRgn(visibleLeft, visibleTop, visibleRight, visibleBottom));
  if (!shape || !visible) return nullptr;
  CombineRgn(shape.Get(), shape.Get(), visible.Get(), RGN_AND);
  return shape.Take();
}

int MessageHeight(const std::wstring& plain, int width) {
  WindowDc screen(nullptr);
  SelectedObject font(screen.Get(), GetKitFont(KitFont::Normal));
  RECT area{0, 0, width, 0};
  // DT_CALCRECT draws nothing; it only extends the rectangle's bottom to fit the wrapped text.
  DrawTextW(screen.Get(), plain.c_str(), static_cast<int>(plain.size()), &area,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
  // A measured 39 becomes 43, a measured 5 becomes 16, and very long text stops at 400.
  return std::clamp(static_cast<int>(area.bottom) + 4, 16, kMaxMessageHeight);
}

}  // namespace

TInfoBox::TInfoBox() = default;

TInfoBox::~TInfoBox() {
  // The message control is a child of the window, so its owner goes first, while the window still
  // exists.
  message_.reset();
  if (window_ && IsWindow(window_)) {
    // With the stored pointer cleared, messages sent during destruction no longer reach this
    // object.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void TInfoBox::Build() {
  if (window_ && IsWindow(window_)) {
    message_.reset();
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  window_ = nullptr;
  if (!EnsureWindowClass(kInfoBoxClass, Procedure)) return;
  const bool tags = !LeftTag.empty() || !RightTag.empty();
  const int messageWidth = kInfoBoxWidth - 2 * kMessageMargin;
  // The markup is stripped before measuring, so tags do not add height. Measuring 4 pixels
  // narrower than the control makes the text wrap sooner and the estimate err towards more room.
  const int messageHeight = MessageHeight(ParseMarkup(Message).text, messageWidth - 4);
  const int height = messageHeight + kExtraHeight + (tags ? kTagHeight : 0);

  const Taskbar taskbar = FindTaskbar();
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  switch (taskbar.edge) {
    case ABE_TOP:
      edge_ = Edge::Top;
      final_.left = taskbar.bounds.right - kLeftOfTaskbarEnd;
      final_.top = taskbar.bounds.bottom + kEdgeGap;
      break;
    case ABE_LEFT:
      edge_ = Edge::Left;
      final_.left = taskbar.bounds.right + kEdgeGap;
      // Beside a vertical taskbar the box is aligned to the bottom of the work area instead of the
      // bar's end.
      final_.top = work.bottom - height - kEdgeGap;
      break;
    case ABE_RIGHT:
      edge_ = Edge::Right;
      final_.left = taskbar.bounds.left - kEdgeGap - kInfoBoxWidth;
      final_.top = work.bottom - height - kEdgeGap;
      break;
    default:
      edge_ = Edge::Bottom;
      final_.left = taskbar.bounds.right - kLeftOfTaskbarEnd;
      // With the taskbar's top at 1040 and a height of 96, the box rests from 941 to 1037.
      final_.top = taskbar.bounds.top - kEdgeGap - height;
      break;
  }
  final_.right = final_.left + kInfoBoxWidth;
  final_.bottom = final_.top + height;

  const DWORD extended = WS_EX_TOPMOST | (HideTaskBarButton ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW);
  // The window is created without WS_VISIBLE, so it does not flash at its resting place before the
  // slide. Passing this lets the window procedure find the object.
  window_ = CreateWindowExW(extended, kInfoBoxClass, Title.c_str(), WS_POPUP, final_.left, final_.top,
                            kInfoBoxWidth, height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (!window_) return;
  HWND title = CreateWindowExW(0, L"STATIC", Title.c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_ENDELLIPSIS, 10,
                               7, kInfoBoxWidth - 10 - 24, 16, window_, nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(title, WM_SETFONT, reinterpret_cast<WPARAM>(GetKitFont(KitFont::Title)), FALSE);
  CreateSystemButton(window_, SystemButtonKind::Close, 233, 8, kCloseId);
  message_ = std::make_unique<TSRichEdit>(
      window_, 10, RECT{kMessageMargin, kMessageTop, kInfoBoxWidth - kMessageMargin, kMessageTop + messageHeight}, 0);
  if (HWND edit = message_->Handle()) {
    SendMessageW(edit, EM_SETBKGNDCOLOR, 0, kInfoBoxBackground);
    message_->SetText(Message);
  }
  const int tagTop = kMessageTop + messageHeight + 4;
  // Each tag gets half the inner width less 4, which leaves about 8 pixels between the two.
  const int tagWidth = (kInfoBoxWidth - 2 * kMessageMargin) / 2 - 4;
  if (!LeftTag.empty()) {
    CreateLink(window_, LeftTag.c_str(), kLeftTagId, kMessageMargin, tagTop, tagWidth, kTagHeight, kInfoBoxBackground);
  }
  if (!RightTag.empty()) {
    HWND right = CreateLink(window_, RightTag.c_str(), kRightTagId, kInfoBoxWidth - kMessageMargin - tagWidth, tagTop,
                            tagWidth, kTagHeight, kInfoBoxBackground);
    SetWindowLongW(right, GWL_STYLE, GetWindowLongW(right, GWL_STYLE) | SS_RIGHT);
  }
}

// Puts the window offset pixels back towards the taskbar, showing only the part beyond its edge.
void TInfoBox::Place(int offset) {
  const int width = final_.right - final_.left, height = final_.bottom - final_.top;
  int x = final_.left, y = final_.top;
  RECT visible{0, 0, width, height};
  // Moving and clipping go together: at the bottom edge with height 96 and offset 30, the window
  // sits 30 lower and only its top 66 rows show, so it never covers the taskbar.
  switch (edge_) {
    case Edge::Bottom: y += offset; visible.bottom = height - offset; break;
    case Edge::Top: y -= offset; visible.top = offset; break;
    case Edge::Left: x -= offset; visible.left = offset; break;
    case Edge::Right: x += offset; visible.right = width - offset; break;
  }
  SetWindowPos(window_, HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE);
  ScopedRegion region(CutCornerRegion(width, height, visible.left, visible.top, visible.right, visible.bottom));
  // The window owns the region once SetWindowRgn succeeds.
  if (region && SetWindowRgn(window_, region.Get(), TRUE)) (void)region.Take();
}

void TInfoBox::Show() {
  // Rebuilding on every call picks up texts, tags and a taskbar position changed since the last
  // one.
  Build();
  if (!window_) return;
  showing_ = true;
  const bool vertical = edge_ == Edge::Bottom || edge_ == Edge::Top;
  offset_ = vertical ? final_.bottom - final_.top : kInfoBoxWidth;
  // At full offset the visible region is empty, so showing the window next reveals nothing until
  // the first step.
  Place(offset_);
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  StartSlide(true);
  // The time-out is in seconds and counts from here, slide included. The cap of one day keeps the
  // milliseconds within range; zero or less sets no timer.
  if (TimeOut > 0) SetTimer(window_, kTimeOutTimer, static_cast<UINT>(std::min(TimeOut, 86400)) * 1000u, nullptr);
}

void TInfoBox::Hide() {
  // A call during the slide in turns the box round from its current offset.
  if (window_ && showing_) StartSlide(false);
}

void TInfoBox::StartSlide(bool in) {
  slidingIn_ = in;
  slidingOut_ = !in;
  // Setting a timer with the same id replaces the running one, so a change of direction does not
  // double the speed.
  SetTimer(window_, kSlideTimer, 1, nullptr);
}

void TInfoBox::Step() {
  const int speed = Speed > 0 ? Speed : 15;
  const bool vertical = edge_ == Edge::Bottom || edge_ == Edge::Top;
  const int full = vertical ? final_.bottom - final_.top : kInfoBoxWidth;
  if (slidingIn_) {
    // At speed 15 a height of 96 goes 81, 66, 51, 36, 21, 6, 0; the clamp makes the last step
    // shorter.
    offset_ = std::max(0, offset_ - speed);
    Place(offset_);
    if (offset_ == 0) {
      slidingIn_ = false;
      KillTimer(window_, kSlideTimer);
    }
  } else if (slidingOut_) {
    offset_ = std::min(full, offset_ + speed);
    Place(offset_);
    if (offset_ == full) Finish();
  } else {
    KillTimer(window_, kSlideTimer);
  }
}

void TInfoBox::Finish() {
  slidingOut_ = false;
  KillTimer(window_, kSlideTimer);
  // The box may have been closed before its time-out, which must not fire afterwards.
  KillTimer(window_, kTimeOutTimer);
  // The window is only hidden; the next Build or the destructor destroys it.
  ShowWindow(window_, SW_HIDE);
  showing_ = false;
  // Called last, so the handler finds the box already hidden and its timers stopped.
  if (OnFormClose) OnFormClose();
}

void TInfoBox::Tag(bool left) {
  if (left && OnLeftTag) OnLeftTag();
  if (!left && OnRightTag) OnRightTag();
  // Clicking a tag dismisses the box even when no callback is set.
  Hide();
}

LRESULT CALLBACK TInfoBox::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return GuardedProcedure(window, message, wParam, lParam, [&]() -> LRESULT {
    auto* box = WindowObject<TInfoBox>(window, message, lParam);
    // Messages arriving while no object is attached to the window get default handling.
    if (!box) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
      case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT client;
        GetClientRect(window, &client);
        SetDCBrushColor(dc, kInfoBoxBackground);
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
        // MakeStrip takes 2 off the width it is given, so adding 2 makes the strip span the client
        // area.
        ScopedBitmap strip = MakeStrip(Strip::Caption, client.right + 2);
        DrawStrip(dc, strip.Get(), 0, 0);
        // The border follows the cut corners.
        const POINT outline[] = {{kCorner, 0},
                                 {client.right - 1 - kCorner, 0},
                                 {client.right - 1, kCorner},
                                 {client.right - 1, client.bottom - 1 - kCorner},
                                 {client.right - 1 - kCorner, client.bottom - 1},
                                 {kCorner, client.bottom - 1},
                                 {0, client.bottom - 1 - kCorner},
                                 {0, kCorner},
                                 {kCorner, 0}};
        ScopedPen pen(CreatePen(PS_SOLID, 1, kInfoBoxBorder));
        SelectedObject usePen(dc, pen.Get());
        Polyline(dc, outline, 9);
        return 1;
      }
      case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        // Transparent text mode and the null brush let the title strip show behind the white
        // caption.
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
      }
      case WM_TIMER:
        if (wParam == kSlideTimer) box->Step();
        if (wParam == kTimeOutTimer) {
          // Windows timers repeat, so this one is stopped after its first tick.
          KillTimer(window, kTimeOutTimer);
          box->Hide();
        }
        return 0;
      case WM_COMMAND:
        if (LOWORD(wParam) == kLeftTagId) box->Tag(true);
        if (LOWORD(wParam) == kRightTagId) box->Tag(false);
        return 0;
      case WM_CLOSE:  // the close button
        // Default handling would destroy the window at once; this lets it slide out first.
        box->Hide();
        return 0;
      case WM_MOUSEACTIVATE:
        // Clicking the notice leaves the focus in the window the user was working in.
        return MA_NOACTIVATE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  });
}

}  // namespace dw::ui
