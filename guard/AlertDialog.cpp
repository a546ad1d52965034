// The alert window `TDialogs`; see AlertDialog.h.
#include "AlertDialog.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

#include "CommonControls.h"
#include "ElidedPath.h"
#include "FileSystem.h"
#include "GdiHandles.h"
#include "GuardMessages.h"
#include "GuardTexts.h"
#include "Handle.h"
#include "Language.h"
#include "OsUnit.h"
#include "Skin.h"
#include "WindowShape.h"

namespace dw::guard {

namespace {

constexpr int kClientWidth = 537;
constexpr int kClientHeight = 439;
constexpr int kHeaderBottom = 99;   // the header band's shape ends here
constexpr int kBodyTop = 101;       // and the body's begins here
constexpr int kCornerRadius = 15;

constexpr COLORREF kBodyTopColour = 15921906;  // light grey, fading to white
constexpr COLORREF kBodyColour = RGB(255, 255, 255);
constexpr COLORREF kHeaderTextColour = RGB(255, 255, 255);
constexpr COLORREF kDiagnosisColour = RGB(220, 0, 0);
constexpr COLORREF kSectionColour = RGB(40, 60, 110);
constexpr int kGradientBottom = 200;

enum ControlId : int {
  kIdOk = IDOK,
  kIdClose = IDCANCEL,
  kIdAllow = 1001,
  kIdDeny,
  kIdAlwaysAllow,
  kIdAlwaysDeny,
  kIdQuarantine,
  kIdFileName,
  kIdDiagnosis,
  kIdIcon,
  kIdMemo,
  kIdLabel,
};

// The five choices, as choiceButtons_ holds their radio buttons.
struct ChoiceButton {
  int id;
  AlertChoice choice;
};
constexpr std::array<ChoiceButton, 5> kChoices = {{{kIdAllow, AlertChoice::Allow},
                                                   {kIdAlwaysAllow, AlertChoice::AlwaysAllow},
                                                   {kIdDeny, AlertChoice::Deny},
                                                   {kIdAlwaysDeny, AlertChoice::AlwaysDeny},
                                                   {kIdQuarantine, AlertChoice::Quarantine}}};

using ui::ScopedBrush;
using ui::ScopedFont;
using ui::ScopedIcon;
using ui::ScopedMemoryDc;
using ui::ScopedPen;
using ui::SelectedObject;

ScopedFont Tahoma(int pixelHeight, bool bold) {
  return ScopedFont(CreateFontW(-pixelHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                                DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                DEFAULT_PITCH | FF_SWISS, L"Tahoma"));
}

// The first icon of the file; for a file that is gone (or has no icon), the system's generic
// program icon (icon 2 of shell32.dll).
ScopedIcon FileIcon(const std::wstring& path) {
  const HINSTANCE self = GetModuleHandleW(nullptr);
  if (IsExistingFile(path)) {
    const HICON icon = ExtractIconW(self, path.c_str(), 0);
    if (reinterpret_cast<UINT_PTR>(icon) > 1) return ScopedIcon(icon);
  }
  wchar_t system[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length > MAX_PATH) return {};
  const HICON icon = ExtractIconW(self, (std::wstring(system) + L"\\shell32.dll").c_str(), 2);
  return ScopedIcon(reinterpret_cast<UINT_PTR>(icon) > 1 ? icon : nullptr);
}

// BM_CLICK (what automation and screen readers send to press a button) answers at once: the
// button's own handling draws it pressed and released first, a millisecond and more under Wine
// while the dialer waits, and the alert hides right after anyway. Mouse clicks go the usual way.
constexpr UINT_PTR kAnswerOnClickId = 0x4F4B;  // "OK"

LRESULT CALLBACK AnswerOnClick(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  if (message == BM_CLICK && IsWindowEnabled(button)) {
    SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
    return 0;
  }
  if (message == WM_NCDESTROY) ui::RemoveSubclass(button, &AnswerOnClick, kAnswerOnClickId);
  return ui::DefSubclass(button, message, wParam, lParam);
}

}  // namespace

TDialogs::TDialogs(const std::wstring& programFolder)
    : programFolder_(programFolder),
      normalFont_(Tahoma(11, false)),
      boldFont_(Tahoma(11, true)),
      sectionFont_(Tahoma(12, true)),
      alertFont_(Tahoma(30, true)),
      bodyBrush_(CreateSolidBrush(kBodyColour)) {}

TDialogs::~TDialogs() { Destroy(); }

bool TDialogs::Build() {
  if (window_) return true;
  ui::LoadCommonControls();  // the tooltip's class; without it the alert goes on without one
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &TDialogs::WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kAlertWindowClass;
  if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

  const int left = (GetSystemMetrics(SM_CXSCREEN) - kClientWidth) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - kClientHeight) / 2;
  CreateWindowExW(WS_EX_TOPMOST | WS_EX_CONTROLPARENT | WS_EX_APPWINDOW, kAlertWindowClass, kAlertCaption,
                  WS_POPUP | WS_CLIPSIBLINGS, left, top, kClientWidth, kClientHeight, nullptr, nullptr, instance, this);
  if (!window_) return false;
  shownDiagnosis_.clear();
  shownMemo_.clear();
  skin_ = std::make_unique<ui::TSkin>(programFolder_, L"Vantrel Free");
  CreateControls();
  ApplyShape();
  // The dialog's own captions in the chosen language, over the built-in ones.
  ui::TLanguage language(programFolder_);
  language.LoadForm(kAlertLanguageSection, window_);
  return true;
}

void TDialogs::Refresh() {
  if (asking_) {
    stale_ = true;  // the open question keeps its window; the next one gets a new one
  } else {
    Destroy();
  }
}

bool TDialogs::Present(const AlertRequest& request, std::function<void(AlertChoice)> chosen) {
  // Questions come one at a time; one that somehow overtook an open one must not leave that
  // one's caller waiting for ever.
  if (asking_) Finish(AlertChoice::None);
  if (stale_) Destroy();
  stale_ = false;
  if (!Build()) return false;
  chosen_ = std::move(chosen);
  asking_ = true;

  path_ = request.fileName;
  SetWindowTextW(fileName_, path_.c_str());
  // The explanation is mostly the one shown before; setting it again would lay it out again.
  if (request.diagnosis != shownDiagnosis_) SetWindowTextW(diagnosis_, request.diagnosis.c_str());
  if (request.memo != shownMemo_) SetWindowTextW(memo_, request.memo.c_str());
  shownDiagnosis_ = request.diagnosis;
  shownMemo_ = request.memo;
  SendMessageW(icon_, STM_SETICON, 0, 0);  // the previous program's icon goes before it is shown
  fileIcon_.Reset();
  for (size_t i = 0; i < kChoices.size(); ++i) {
    SendMessageW(choiceButtons_[i], BM_SETCHECK, kChoices[i].id == kIdDeny ? BST_CHECKED : BST_UNCHECKED, 0);
  }

  SetOpenAlert(window_);
  if (AlertsEnded()) {  // the guard is shutting down
    Finish(AlertChoice::None);
    return true;
  }
  BringToFront();
  SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(ok_), TRUE);
  // Reading the program's icon takes a while: it follows the shown alert.
  fileIcon_ = FileIcon(request.fileName);
  SendMessageW(icon_, STM_SETICON, reinterpret_cast<WPARAM>(fileIcon_.Get()), 0);
  return true;
}

void TDialogs::Destroy() {
  if (asking_) Finish(AlertChoice::None);
  if (window_) DestroyWindow(window_);
  window_ = nullptr;
}

// The choice goes back before the window hides: hiding may wait for the window manager.
void TDialogs::Finish(AlertChoice choice) {
  if (!asking_) return;
  asking_ = false;
  const auto chosen = std::move(chosen_);
  chosen_ = nullptr;
  if (chosen) chosen(choice);
  ShowWindow(window_, SW_HIDE);
  SetOpenAlert(nullptr);
}

HWND TDialogs::Add(const wchar_t* className, const std::wstring& text, DWORD style, int x, int y, int width,
                   int height, int id, HFONT font, const wchar_t* componentName) {
  const HWND control = CreateWindowExW(0, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                                       window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                       GetModuleHandleW(nullptr), nullptr);
  if (control) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (componentName) ui::SetComponentName(control, componentName);
  }
  return control;
}

void TDialogs::CreateControls() {
  const HFONT normal = normalFont_.Get();
  const HFONT bold = boldFont_.Get();
  const HFONT section = sectionFont_.Get();

  // Title area, over the header picture.
  headerLabels_[0] = Add(L"STATIC", kAlertCaption, SS_LEFT, 14, 7, 400, 15, kIdLabel, bold, L"labCaption");
  headerLabels_[1] = Add(L"STATIC", L"ALERT!", SS_LEFT, 104, 40, 300, 40, kIdLabel, alertFont_.Get(), L"labAlert");
  Add(L"BUTTON", L"Close", BS_OWNERDRAW | WS_TABSTOP, kClientWidth - 30, 5, 22, 18, kIdClose, normal, L"btnClose");

  // Details.
  sectionLabels_[0] = Add(L"STATIC", L"Details", SS_LEFT, 20, 110, 300, 16, kIdLabel, section, L"labDetails");
  icon_ = Add(L"STATIC", L"", SS_ICON | SS_CENTERIMAGE, 24, 134, 32, 32, kIdIcon, normal, L"imgFileIcon");
  Add(L"STATIC", L"File name:", SS_LEFT, 70, 134, 78, 16, kIdLabel, normal, L"labFileName");
  // The label holds the whole path; it is drawn shortened to its width, and its tooltip shows all.
  fileName_ = Add(L"STATIC", L"", SS_OWNERDRAW | SS_NOTIFY, 150, 134, 367, 16, kIdFileName, normal,
                  L"Edit1");
  Add(L"STATIC", L"Diagnosis:", SS_LEFT, 70, 156, 78, 16, kIdLabel, normal, L"labDiagnosis");
  diagnosis_ = Add(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, 150, 156, 367, 16, kIdDiagnosis, bold, L"Edit2");

  // What does this mean?
  sectionLabels_[1] =
      Add(L"STATIC", L"What does this mean?", SS_LEFT, 20, 186, 400, 16, kIdLabel, section, L"labMeaning");
  memo_ = Add(L"EDIT", L"", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER, 20, 207,
              497, 78, kIdMemo, normal, L"Memo1");

  // What do you want to do?
  sectionLabels_[2] =
      Add(L"STATIC", L"What do you want to do?", SS_LEFT, 20, 296, 400, 16, kIdLabel, section, L"labWhatToDo");
  choiceButtons_[0] = Add(L"BUTTON", L"Allow", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 40, 322, 160, 18,
                          kIdAllow, normal, L"rbAllow");
  choiceButtons_[1] = Add(L"BUTTON", L"Always allow", BS_AUTORADIOBUTTON, 40, 346, 160, 18, kIdAlwaysAllow, normal,
                          L"rbAlwaysAllow");
  Add(L"STATIC", L"or", SS_CENTER, 205, 334, 40, 16, kIdLabel, bold, L"labOr");
  choiceButtons_[2] = Add(L"BUTTON", L"Deny", BS_AUTORADIOBUTTON, 260, 322, 200, 18, kIdDeny, normal, L"rbDeny");
  choiceButtons_[3] = Add(L"BUTTON", L"Always deny", BS_AUTORADIOBUTTON, 260, 346, 200, 18, kIdAlwaysDeny, normal,
                          L"rbAlwaysDeny");
  choiceButtons_[4] = Add(L"BUTTON", L"Quarantine Program", BS_AUTORADIOBUTTON, 260, 370, 200, 18, kIdQuarantine,
                          normal, L"rbQuarantine");
  ok_ = Add(L"BUTTON", L"Ok", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, kClientWidth - 20 - 90, kClientHeight - 20 - 25,
            90, 25, kIdOk, normal, L"btnOk");
  if (ok_) ui::SetSubclass(ok_, &AnswerOnClick, kAnswerOnClickId, 0);

  const HWND tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
  if (tooltip && fileName_) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(fileName_);
    tool.lpszText = LPSTR_TEXTCALLBACKW;  // the path of the question shown (TTN_GETDISPINFOW)
    SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

// The union of two rounded rectangles: the header band and the body, whose lower corners lie
// below the window so that only its top corners are round.
void TDialogs::ApplyShape() {
  ui::ScopedRegion shape(CreateRoundRectRgn(0, 0, kClientWidth + 1, kHeaderBottom, kCornerRadius, kCornerRadius));
  const ui::ScopedRegion body(
      CreateRoundRectRgn(0, kBodyTop, kClientWidth + 1, kClientHeight + 20, kCornerRadius, kCornerRadius));
  if (!shape || !body || CombineRgn(shape.Get(), shape.Get(), body.Get(), RGN_OR) == ERROR) return;
  if (SetWindowRgn(window_, shape.Get(), TRUE)) (void)shape.Take();  // the window owns the region now
}

void TDialogs::Paint() {
  PAINTSTRUCT paint{};
  const HDC dc = BeginPaint(window_, &paint);
  if (!dc) return;
  const RECT headerRect{0, 0, kClientWidth, kBodyTop};
  const HBITMAP picture = skin_ ? skin_->AlertHeader() : nullptr;
  BITMAP info{};
  if (picture && GetObjectW(picture, sizeof(info), &info)) {
    const ScopedMemoryDc source(CreateCompatibleDC(dc));
    const SelectedObject selected(source.Get(), picture);
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, 0, 0, kClientWidth, kHeaderBottom, source.Get(), 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
  } else {
    ui::FillVerticalGradient(dc, headerRect, RGB(150, 20, 20), RGB(90, 0, 0));
  }
  const RECT fade{0, kBodyTop, kClientWidth, kGradientBottom};
  ui::FillVerticalGradient(dc, fade, kBodyTopColour, kBodyColour);
  const RECT rest{0, kGradientBottom, kClientWidth, kClientHeight};
  FillRect(dc, &rest, bodyBrush_.Get());
  EndPaint(window_, &paint);
}

void TDialogs::DrawFileName(const DRAWITEMSTRUCT& item) {
  const int length = GetWindowTextLengthW(item.hwndItem);
  std::wstring path(static_cast<size_t>(length) + 1, L'\0');
  path.resize(static_cast<size_t>(GetWindowTextW(item.hwndItem, path.data(), length + 1)));
  const SelectedObject font(item.hDC, normalFont_.Get());
  const RECT& box = item.rcItem;
  // A white field, as the read-only box of a path.
  FillRect(item.hDC, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(item.hDC, TRANSPARENT);
  const std::wstring shown = ui::ElidePath(item.hDC, path, box.right - box.left);
  RECT text = box;
  DrawTextW(item.hDC, shown.c_str(), static_cast<int>(shown.size()), &text,
            DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void TDialogs::DrawCloseButton(const DRAWITEMSTRUCT& item) {
  const RECT& box = item.rcItem;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const ScopedBrush face(CreateSolidBrush(pressed ? RGB(200, 60, 60) : RGB(170, 30, 30)));
  FillRect(item.hDC, &box, face.Get());
  FrameRect(item.hDC, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  {
    const ScopedPen pen(CreatePen(PS_SOLID, 2, RGB(255, 255, 255)));
    const SelectedObject selected(item.hDC, pen.Get());
    const int inset = 6;
    MoveToEx(item.hDC, box.left + inset, box.top + inset - 1, nullptr);
    LineTo(item.hDC, box.right - inset, box.bottom - inset);
    MoveToEx(item.hDC, box.right - inset - 1, box.top + inset - 1, nullptr);
    LineTo(item.hDC, box.left + inset - 1, box.bottom - inset);
  }
  if (item.itemState & ODS_FOCUS) {
    RECT focus = box;
    InflateRect(&focus, -2, -2);
    DrawFocusRect(item.hDC, &focus);
  }
}

LRESULT TDialogs::ColourStatic(HDC dc, HWND control) {
  const bool inHeader = std::find(headerLabels_.begin(), headerLabels_.end(), control) != headerLabels_.end();
  const bool isSection = std::find(sectionLabels_.begin(), sectionLabels_.end(), control) != sectionLabels_.end();
  SetTextColor(dc, inHeader ? kHeaderTextColour
                   : control == diagnosis_ ? kDiagnosisColour
                   : isSection ? kSectionColour
                                 : GetSysColor(COLOR_WINDOWTEXT));
  RECT place{};
  GetWindowRect(control, &place);
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&place), 2);
  if (control == memo_ || place.top >= kGradientBottom) {
    SetBkColor(dc, kBodyColour);
    return reinterpret_cast<LRESULT>(bodyBrush_.Get());
  }
  // Over the picture or the fading band: the parent's drawing shows through.
  SetBkMode(dc, TRANSPARENT);
  return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
}

// The buttons are asked directly: looking them up by their ids asks the system for the window's
// children each time, while the dialer waits.
void TDialogs::Choose() {
  AlertChoice choice = AlertChoice::None;
  for (size_t i = 0; i < kChoices.size(); ++i) {
    if (SendMessageW(choiceButtons_[i], BM_GETCHECK, 0, 0) == BST_CHECKED) choice = kChoices[i].choice;
  }
  Finish(choice);
}

// Alerts come from a background process's thread; the user must see them at once.
void TDialogs::BringToFront() {
  const HWND foreground = GetForegroundWindow();
  const DWORD foregroundThread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  const DWORD ownThread = GetCurrentThreadId();
  SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  const bool attached = foregroundThread != 0 && foregroundThread != ownThread &&
                        AttachThreadInput(ownThread, foregroundThread, TRUE);
  SetForegroundWindow(window_);
  BringWindowToTop(window_);
  if (attached) AttachThreadInput(ownThread, foregroundThread, FALSE);
}

LRESULT CALLBACK TDialogs::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      static_cast<TDialogs*>(create->lpCreateParams)->window_ = window;
    }
    auto* dialog = reinterpret_cast<TDialogs*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (dialog != nullptr && dialog->window_ == window) return dialog->HandleMessage(message, wParam, lParam);
  } catch (...) {
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT TDialogs::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCHITTEST:
      // The borderless dialog moves by a press in the strip below its top edge.
      return ui::CaptionHitTest(window_, wParam, lParam);
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers the whole client area
    case WM_CTLCOLORSTATIC:
      return ColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_CTLCOLORBTN:
      return reinterpret_cast<LRESULT>(bodyBrush_.Get());
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->CtlID == kIdFileName) DrawFileName(*item);
      if (item->CtlID == kIdClose) DrawCloseButton(*item);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kIdOk && HIWORD(wParam) == BN_CLICKED) {
        Choose();
      } else if (LOWORD(wParam) == kIdClose && HIWORD(wParam) == BN_CLICKED) {
        Finish(AlertChoice::None);
      }
      return 0;
    case WM_CLOSE:
      Finish(AlertChoice::None);
      return 0;
    case WM_NOTIFY: {
      auto* tip = reinterpret_cast<NMTTDISPINFOW*>(lParam);
      if (tip->hdr.code == TTN_GETDISPINFOW) tip->lpszText = path_.data();
      return 0;
    }
    case WM_DESTROY:
      window_ = nullptr;
      return 0;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace dw::guard
