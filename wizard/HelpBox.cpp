// The help panel; see HelpBox.h.
#include "HelpBox.h"

#include <richedit.h>

#include <algorithm>

#include "ChildControl.h"
#include "GdiHandles.h"
#include "WindowClass.h"
#include "WindowShape.h"
#include "WizardSteps.h"

namespace dw::wizard {

namespace {

constexpr COLORREF kTitleColour = 12676627;
constexpr COLORREF kTextColour = kStepLaterColour;
constexpr POINT kTitlePlace{33, 9};
constexpr int kTextTop = 35;
constexpr LONG kIndentTwips = 5 * 15;  // 5 pixels at 96 dots per inch
constexpr LONG kTextTwips = 8 * 20;    // 8 points

HFONT TitleFont() {
  static const ui::ScopedFont font(CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                               DEFAULT_PITCH | FF_SWISS, L"Tahoma"));
  return font.Get();
}

void FormatText(HWND edit) {
  CHARFORMAT2W characters{};
  characters.cbSize = sizeof(characters);
  characters.dwMask = CFM_COLOR | CFM_FACE | CFM_SIZE;
  characters.crTextColor = kTextColour;
  characters.yHeight = kTextTwips;
  lstrcpynW(characters.szFaceName, L"Tahoma", LF_FACESIZE);
  SendMessageW(edit, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&characters));
}

// The indents hold for the paragraphs there are: set after every new text.
void IndentParagraphs(HWND edit) {
  PARAFORMAT2 paragraphs{};
  paragraphs.cbSize = sizeof(paragraphs);
  paragraphs.dwMask = PFM_STARTINDENT | PFM_RIGHTINDENT;
  paragraphs.dxStartIndent = kIndentTwips;
  paragraphs.dxRightIndent = kIndentTwips;
  CHARRANGE all{0, -1};
  SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
  SendMessageW(edit, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&paragraphs));
  CHARRANGE none{0, 0};
  SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&none));
}

}  // namespace

LRESULT CALLBACK THelpBox::PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ui::GuardedProcedure(window, message, wParam, lParam, [&]() -> LRESULT {
    switch (message) {
      case WM_ERASEBKGND:
        return ui::EraseInWindowColour(window, wParam);
      case WM_CTLCOLORSTATIC:
        SetTextColor(reinterpret_cast<HDC>(wParam), kTitleColour);
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    return DefWindowProcW(window, message, wParam, lParam);
  });
}

THelpBox::THelpBox(HWND parent, RECT bounds) {
  ui::EnsureWindowClass(kHelpBoxClass, &THelpBox::PanelProc, nullptr, 0);
  bounds.right = std::max(bounds.right, bounds.left + kHelpBoxMinimumWidth);
  panel_ = CreateWindowExW(0, kHelpBoxClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, bounds.left, bounds.top,
                           bounds.right - bounds.left, bounds.bottom - bounds.top, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  if (!panel_) return;
  title_ = console::AddControl(panel_, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS,
                               {kTitlePlace.x, kTitlePlace.y, 10, 22}, -1, TitleFont(), L"labHelpCaption");
  text_ = std::make_unique<ui::TSRichEdit>(panel_, 1, RECT{0, kTextTop, 10, 20}, WS_VSCROLL);
  if (text_->Handle()) FormatText(text_->Handle());
  Arrange();
}

void THelpBox::Arrange() {
  RECT area{};
  GetClientRect(panel_, &area);
  MoveWindow(title_, kTitlePlace.x, kTitlePlace.y, std::max<LONG>(area.right - kTitlePlace.x - 4, 10), 22, TRUE);
  if (text_->Handle()) {
    MoveWindow(text_->Handle(), 0, kTextTop, area.right, std::max<LONG>(area.bottom - kTextTop, 20), TRUE);
  }
}

void THelpBox::Show(const std::wstring& title, const std::wstring& markup) {
  SetWindowTextW(title_, title.c_str());
  text_->SetText(markup);
  if (text_->Handle()) IndentParagraphs(text_->Handle());
}

}  // namespace dw::wizard
