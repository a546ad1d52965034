// Rich-text box with links, on the system's rich edit control (msftedit.dll).
#include "SRichEdit.h"

#include <commctrl.h>
#include <richedit.h>
#include <shellapi.h>
#include <windowsx.h>

#include <mutex>

#include "CommonControls.h"
#include "GdiHandles.h"
#include "Handle.h"
#include "KitFonts.h"
#include "WindowClass.h"

namespace dw::ui {
namespace {

// Setting and removing the subclass must use the same id together with the same procedure.
constexpr UINT_PTR kSubclassId = 0x5352;  // "SR"
// Pixels by which the clickable range lies to the right of a link's measured span.
constexpr LONG kClickOffset = 6;


// The control counts a CR LF line break as one character.
LONG ControlPosition(const std::wstring& text, size_t index) {
  LONG breaks = 0;
  for (size_t i = 1; i < index && i < text.size(); ++i) {
    if (text[i - 1] == L'\r' && text[i] == L'\n') ++breaks;
  }
  return static_cast<LONG>(index) - breaks;
}

}  // namespace

// The rich edit library stays loaded for the life of the process once a box needed it.
bool RichEditLoaded() {
  static std::once_flag once;
  static ScopedModule library;
  std::call_once(once, [] { library.Reset(LoadLibraryW(L"msftedit.dll")); });
  return library.Valid();
}

// Without the library or the window, window_ stays null. The text and links are still kept then,
// and the link lookups return -1.
TSRichEdit::TSRichEdit(HWND parent, int id, const RECT& bounds, DWORD scrollStyle) {
  if (!RichEditLoaded()) return;
  window_ = CreateWindowExW(0, MSFTEDIT_CLASS, L"",
                            WS_CHILD | WS_VISIBLE | (scrollStyle & WS_VSCROLL) | ES_MULTILINE | ES_READONLY |
                                ES_AUTOVSCROLL,
                            bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (!window_) return;
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(GetKitFont(KitFont::Normal)), FALSE);
  SendMessageW(window_, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_WINDOW));
  // The subclass holds this object's address, so the object must stay where it is while the
  // control lives.
  ui::SetSubclass(window_, Subclass, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

// The subclass goes first, so that no message sent during destruction reaches this object. If the
// parent has already destroyed the control, WM_NCDESTROY has cleared window_ and nothing is left
// to do.
TSRichEdit::~TSRichEdit() {
  if (window_ && IsWindow(window_)) {
    ui::RemoveSubclass(window_, Subclass, kSubclassId);
    DestroyWindow(window_);
  }
}

void TSRichEdit::SetText(std::wstring_view markup) {
  PlainText parsed = ParseMarkup(markup);
  plain_ = std::move(parsed.text);
  parsedLinks_ = std::move(parsed.links);
  Refresh();
}

// The new text is parsed by itself, so its link positions start at 0 and are moved by offset:
// after "ab" and a line break, offset is 4. The limit on links applies to each call, not to the
// whole box.
void TSRichEdit::AppendText(std::wstring_view markup) {
  PlainText parsed = ParseMarkup(markup);
  if (!plain_.empty()) plain_ += L"\r\n";
  const size_t offset = plain_.size();
  plain_ += parsed.text;
  for (MarkupLink& link : parsed.links) {
    link.start += offset;
    parsedLinks_.push_back(std::move(link));
  }
  Refresh();
}

// Rebuilds links_ and the control's content from plain_ and parsedLinks_, which SetText and
// AppendText must have updated before.
void TSRichEdit::Refresh() {
  // Done before the window test, so Links() is right even without a control.
  links_.clear();
  for (const MarkupLink& link : parsedLinks_) {
    const LONG start = ControlPosition(plain_, link.start);
    links_.push_back({link.address, start, ControlPosition(plain_, link.start + link.length) - start});
  }
  if (!window_) return;
  SetWindowTextW(window_, plain_.c_str());
  CHARFORMAT2W format{};
  format.cbSize = sizeof(format);
  format.dwMask = CFM_UNDERLINE | CFM_COLOR;
  format.dwEffects = CFE_UNDERLINE;
  format.crTextColor = kLinkColour;
  // SCF_SELECTION formats whatever is selected, so each link is selected in turn. The empty
  // selection set afterwards keeps the last link from staying highlighted.
  for (const Link& link : links_) {
    CHARRANGE range{link.start, link.start + link.length};
    SendMessageW(window_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    SendMessageW(window_, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  CHARRANGE none{0, 0};
  SendMessageW(window_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&none));
}

// Measures the link in client coordinates at the time of the call, so scrolling needs no
// bookkeeping. The right end is the position of the character after the link. Only the first line
// of a wrapped link is covered.
TSRichEdit::Span TSRichEdit::SpanOf(const Link& link) const {
  Span span;
  POINTL left{}, right{};
  SendMessageW(window_, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&left), link.start);
  SendMessageW(window_, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&right), link.start + link.length);
  span.line = static_cast<LONG>(SendMessageW(window_, EM_EXLINEFROMCHAR, 0, link.start));
  const LONG endLine = static_cast<LONG>(SendMessageW(window_, EM_EXLINEFROMCHAR, 0, link.start + link.length));
  span.left = left.x;
  if (endLine != span.line || right.x <= left.x) {
    // A link that wraps (or ends its line) spans to the end of its first line's text.
    RECT client{};
    GetClientRect(window_, &client);
    right.x = client.right;
  }
  span.right = right.x;
  return span;
}

// The control answers with the nearest character even for a point outside the text, so the point
// is checked against that line's top and height. The result is -1 above or below the line.
LONG TSRichEdit::LineAt(POINT clientPoint) const {
  POINTL point{clientPoint.x, clientPoint.y};
  const LONG character = static_cast<LONG>(SendMessageW(window_, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&point)));
  const LONG line = static_cast<LONG>(SendMessageW(window_, EM_EXLINEFROMCHAR, 0, character));
  // A point below the last line maps to the last character; it is on no line then.
  POINTL top{};
  SendMessageW(window_, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&top),
               SendMessageW(window_, EM_LINEINDEX, line, 0));
  TEXTMETRICW metrics{};
  WindowDc dc(window_);
  // The line height is measured with the same font that the constructor gave the control.
  SelectedObject font(dc.Get(), GetKitFont(KitFont::Normal));
  GetTextMetricsW(dc.Get(), &metrics);
  if (clientPoint.y < top.y || clientPoint.y >= top.y + metrics.tmHeight + metrics.tmExternalLeading) return -1;
  return line;
}

int TSRichEdit::LinkUnderPoint(POINT clientPoint) const {
  if (!window_ || links_.empty()) return -1;
  const LONG line = LineAt(clientPoint);
  if (line < 0) return -1;
  for (size_t i = 0; i < links_.size(); ++i) {
    const Span span = SpanOf(links_[i]);
    if (span.line == line && clientPoint.x > span.left && clientPoint.x < span.right) return static_cast<int>(i);
  }
  return -1;
}

// For a span from 10 to 50 this accepts x from 16 to 56, both included, while LinkUnderPoint
// accepts 11 to 49. The click handler also requires the hand to be showing, so both ranges matter
// for a click.
int TSRichEdit::LinkClickedAt(POINT clientPoint) const {
  if (!window_ || links_.empty()) return -1;
  const LONG line = LineAt(clientPoint);
  if (line < 0) return -1;
  for (size_t i = 0; i < links_.size(); ++i) {
    const Span span = SpanOf(links_[i]);
    if (span.line == line && clientPoint.x >= span.left + kClickOffset && clientPoint.x <= span.right + kClickOffset) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void TSRichEdit::Open(int link) const {
  // Takes the -1 of a click that met no link, so callers need no test of their own.
  if (link < 0 || static_cast<size_t>(link) >= links_.size()) return;
  const std::wstring& address = links_[static_cast<size_t>(link)].address;
  // Texts come from language files and messages: only web and mail addresses are opened, never
  // programs or documents named there.
  if (!IsOpenableAddress(address)) return;
  ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

LRESULT CALLBACK TSRichEdit::Subclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                      DWORD_PTR self) {
  // An exception must not leave a window procedure and pass through the system's code. After one,
  // the message still gets its default handling.
  try {
    auto* box = reinterpret_cast<TSRichEdit*>(self);
    switch (message) {
      case WM_SETCURSOR: {
        POINT point{};
        GetCursorPos(&point);
        ScreenToClient(window, &point);
        // The hit-test code in the low word leaves out the scroll bar. The result is kept for the
        // next button release.
        box->handShowing_ = LOWORD(lParam) == HTCLIENT && box->LinkUnderPoint(point) >= 0;
        if (box->handShowing_) {
          SetCursor(HandCursor());
          // TRUE ends the handling here; passed on, the message would let the control set its own
          // cursor again.
          return TRUE;
        }
        break;
      }
      case WM_LBUTTONUP: {
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (box->handShowing_) box->Open(box->LinkClickedAt(point));
        // The release is still passed on, so that the control can finish its own mouse handling.
        break;
      }
      case WM_NCDESTROY:
        ui::RemoveSubclass(window, Subclass, kSubclassId);
        // The window is going away, whoever destroyed it. Clearing the handle keeps the destructor
        // and later calls from using it.
        box->window_ = nullptr;
        break;
    }
  } catch (...) {
  }
  return ui::DefSubclass(window, message, wParam, lParam);
}

}  // namespace dw::ui
