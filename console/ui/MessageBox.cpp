// The suite's message box: a modal window of its own with a local message loop.
#include "MessageBox.h"

#include <algorithm>
#include <cwctype>
#include <memory>
#include <string>

#include "CaptionTiles.h"
#include "GdiHandles.h"
#include "KitFonts.h"
#include "Language.h"
#include "ProgramFolder.h"
#include "RoundFrame.h"
#include "SystemButton.h"
#include "WindowClass.h"
#include "WindowShape.h"

namespace dw::ui {
namespace {

// Shows a modal box and returns the user's answer as a number. ShowBox registers the texts,
// creates the window and its children, loads the translations, measures the message, lays
// everything out and then runs a message loop until an answer is recorded. The window procedure
// and ShowBox share one BoxState: Finish writes the result and the done flag there, and RunModal
// watches the flag. ShowMessageBox wraps this and turns exceptions into 0.
constexpr wchar_t kSection[] = L"MessageBox";
constexpr wchar_t kFreeProgram[] = L"VTFREE.EXE";

constexpr int kWidth = 380;
constexpr int kTitleHeight = 27;
constexpr int kTextLeft = 20;
constexpr int kTextTop = 44;
constexpr int kMaxTextHeight = 560;  // longer texts are cut, the box stays on the screen
constexpr int kBottomBelowText = 43;
constexpr int kButtonsBelowText = 8;
constexpr SIZE kYesNoButton{86, 25};
constexpr SIZE kOkButton{97, 25};
constexpr int kButtonGap = 8;

constexpr int kYesId = IDYES;
constexpr int kNoId = IDNO;
constexpr int kOkId = IDOK;
constexpr int kCloseId = 100;

struct Defaults {
  const wchar_t* key;
  const wchar_t* text;
};
// Built-in texts, registered before the language file is loaded, so a key absent from the file
// still has its text here.
constexpr Defaults kDefaults[] = {
    {L"msgSuite", L"Vantrel Suite"},
    {L"msgFree", L"Vantrel Free"},
    {L"msgFileNotFound",
     L"Program error: required file %s can not be found. Application can work not stable. Do you want to start "
     L"application now?"},
    {L"msgCannotStart",
     L"The application can not be started. Please install it again from the setup program you received from "
     L"Tessaly Software."},
    {L"msgNotCorrectVersion", L"One or several files has incorrect file versions. Do you want to update program now?"},
    {L"msgNoPermission",
     L"You have no permission to start this application. Please contact with your system administrator for more "
     L"details."},
    {L"msgNoClosePermission",
     L"You have no permission to close this application. Please contact with your system administrator for more "
     L"details."},
};

// Owned by ShowBox and reached by the window through a plain pointer. The result stays 0 unless an
// answer is recorded, so a loop that ends early reads like a dismissed box.
struct BoxState {
  bool yesNo = false;
  bool done = false;
  int result = 0;
  ScopedBitmap titleStrip;
  TRoundFrame frame;
};

// Compares only the file name of the running program, in upper case, so the folder and the
// spelling "vtfree.exe" make no difference.
bool IsFreeEdition() {
  std::wstring file = ProgramFile();
  const size_t slash = file.find_last_of(L'\\');
  if (slash != std::wstring::npos) file.erase(0, slash + 1);
  for (wchar_t& c : file) c = static_cast<wchar_t>(std::towupper(c));
  return file == kFreeProgram;
}

void PaintBackground(HWND box, HDC dc, BoxState& state) {
  RECT client;
  GetClientRect(box, &client);
  // The order matters: the gradient covers the whole client area, so the strip and the frame must
  // be drawn over it.
  FillVerticalGradient(dc, client, 15921906, RGB(255, 255, 255));
  DrawStrip(dc, state.titleStrip.Get(), 1, 0);
  state.frame.Paint(box, dc);
}

// Records the answer and wakes the box's message loop: an answer that arrives as a message sent
// from another thread is handled inside GetMessage, which would otherwise wait on for the next
// posted message.
void Finish(HWND box, BoxState& state, int result) {
  // The first answer counts; a second click or a late close cannot change it.
  if (state.done) return;
  state.result = result;
  state.done = true;
  PostMessageW(box, WM_NULL, 0, 0);
}

LRESULT CALLBACK BoxProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  return GuardedProcedure(box, message, wParam, lParam, [&]() -> LRESULT {
    auto* state = WindowObject<BoxState>(box, message, lParam);
    if (!state) return DefWindowProcW(box, message, wParam, lParam);
    switch (message) {
      case WM_NCHITTEST:
        return CaptionHitTest(box, wParam, lParam);
      case WM_ERASEBKGND:
        PaintBackground(box, reinterpret_cast<HDC>(wParam), *state);
        return 1;
      case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkMode(dc, TRANSPARENT);
        // The title label is created with id 0 and the message label with -1, so the id tells
        // which one is being painted.
        const bool title = GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == 0;
        SetTextColor(dc, title ? RGB(255, 255, 255) : RGB(0x20, 0x20, 0x20));
        // An empty brush leaves the gradient and the strip visible behind the labels.
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
      }
      case DM_GETDEFID:
        // IsDialogMessageW asks for this when Enter is pressed and no button has the focus.
        return MAKELRESULT(state->yesNo ? kYesId : kOkId, DC_HASDEFID);
      case WM_COMMAND:
        switch (LOWORD(wParam)) {
          // The results are 1 for Yes, 2 for No or OK and 0 for a dismissal. In a box without Yes
          // and No, IDYES also counts as OK.
          case kYesId: Finish(box, *state, state->yesNo ? 1 : 2); return 0;
          case kNoId: Finish(box, *state, 2); return 0;
          case kOkId: Finish(box, *state, 2); return 0;
          // IsDialogMessageW sends IDCANCEL for Escape, so that key dismisses either kind of box.
          case IDCANCEL: Finish(box, *state, 0); return 0;
        }
        break;
      case WM_CLOSE:
        Finish(box, *state, 0);
        return 0;
    }
    return DefWindowProcW(box, message, wParam, lParam);
  });
}

HWND AddChild(HWND box, const wchar_t* kind, const wchar_t* text, DWORD style, int id, const wchar_t* name,
              KitFont font) {
  HWND child = CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, box,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (child) {
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(GetKitFont(font)), FALSE);
    SetComponentName(child, name);
  }
  return child;
}

// DT_CALCRECT draws nothing and only extends the rectangle downwards for the wrapped text. The
// font and the edit-control wrapping must match those of the label, or the measured height would
// not fit what it shows. The result lies between 14 and 560 pixels.
int TextHeight(HWND label, const std::wstring& text, int width) {
  WindowDc dc(label);
  SelectedObject font(dc.Get(), GetKitFont(KitFont::Normal));
  RECT area{0, 0, width, 0};
  DrawTextW(dc.Get(), text.c_str(), static_cast<int>(text.size()), &area,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
  return std::clamp(static_cast<int>(area.bottom), 14, kMaxTextHeight);
}

POINT CentredOrigin(HWND owner, SIZE size) {
  RECT around{};
  if (owner && IsWindowVisible(owner) && GetWindowRect(owner, &around)) {
  } else {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
  }
  // An owner from 100 to 900 gives a 380 pixel wide box the left edge 100 + (800 - 380) / 2 = 310.
  POINT origin{around.left + (around.right - around.left - size.cx) / 2,
               around.top + (around.bottom - around.top - size.cy) / 2};
  // Keep the box on the screen when the owner is near an edge.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // The lower bound is applied last, so a box larger than the work area keeps its top left corner
  // visible.
  origin.x = std::max(work.left, std::min(origin.x, work.right - size.cx));
  origin.y = std::max(work.top, std::min(origin.y, work.bottom - size.cy));
  return origin;
}

// Runs the box's own message loop until it is answered; a WM_QUIT is passed on to the caller's loop.
void RunModal(HWND box, BoxState& state) {
  MSG message;
  while (!state.done && IsWindow(box)) {
    // No window filter is given, so the thread's other windows keep getting their messages while
    // the box is open.
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // GetMessageW has already consumed the quit message, so it is posted again; otherwise the
      // outer loop would never see it.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (got < 0) break;
    // Gives this ordinary window the keyboard handling of a dialog: Tab, Enter and Escape.
    if (!IsDialogMessageW(box, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

int ShowBox(HWND owner, int buttons, std::wstring_view text, std::wstring_view captionLabel, bool hideTaskBarButton) {
  if (!EnsureWindowClass(kMessageBoxClass, BoxProcedure)) return 0;
  TLanguage language(ProgramFolder());
  for (const auto& entry : kDefaults) language.SetString(entry.key, entry.text);

  // Declared before the window holder, so that on every exit the window is destroyed first and
  // never points to a freed state.
  auto state = std::make_unique<BoxState>();
  state->yesNo = buttons == kMessageBoxYesNo;
  // An owned window gets no taskbar button by itself; without an owner the caller's choice decides
  // between a tool window and an application window.
  const DWORD taskbar = owner ? 0 : hideTaskBarButton ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  ScopedWindow box(CreateWindowExW(WS_EX_TOPMOST | taskbar, kMessageBoxClass, L"",
                                   WS_POPUP, 0, 0, kWidth, 100, owner, nullptr, GetModuleHandleW(nullptr),
                                   state.get()));
  if (!box) return 0;
  HWND title = AddChild(box.Get(), L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0, L"labTitle",
                        KitFont::Title);
  HWND label = AddChild(box.Get(), L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, -1, L"labMessage",
                        KitFont::Normal);
  HWND yes = nullptr, no = nullptr, ok = nullptr;
  if (state->yesNo) {
    yes = AddChild(box.Get(), L"BUTTON", L"Yes", WS_TABSTOP | BS_DEFPUSHBUTTON, kYesId, L"btnYes", KitFont::Normal);
    no = AddChild(box.Get(), L"BUTTON", L"No", WS_TABSTOP | BS_PUSHBUTTON, kNoId, L"btnNo", KitFont::Normal);
  } else {
    ok = AddChild(box.Get(), L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, kOkId, L"btnOk", KitFont::Normal);
  }
  CreateSystemButton(box.Get(), SystemButtonKind::Close, kWidth - kSystemButtonSize - 8, 5, kCloseId);
  // The children must exist and have their names by now, because the loader finds them by name.
  // The title and message set further down replace whatever it put there.
  language.LoadForm(kSection, box.Get());

  std::wstring shown(text);
  // A text starting with "msg" is taken as a key; if it has no entry, it is shown as it stands.
  if (shown.rfind(L"msg", 0) == 0) {
    const std::wstring translated = language.GetString(shown);
    if (!translated.empty()) shown = translated;
  }
  std::wstring heading(captionLabel);
  if (heading.empty()) heading = language.GetString(IsFreeEdition() ? L"msgFree" : L"msgSuite");
  SetWindowTextW(box.Get(), heading.c_str());
  SetWindowTextW(title, heading.c_str());
  SetWindowTextW(label, shown.c_str());

  // Layout: the box ends 43 pixels below the text, the buttons sit 8 pixels below it.
  const int textWidth = kWidth - 2 * kTextLeft;
  // A one-line message of 14 pixels ends at 44 + 14 = 58, which puts the buttons at 66 and makes
  // the box 101 high, 10 pixels below their lower edge.
  const int textBottom = kTextTop + TextHeight(label, shown, textWidth);
  const int buttonTop = textBottom + kButtonsBelowText;
  MoveWindow(title, 12, 6, kWidth - 12 - kSystemButtonSize - 16, 16, FALSE);
  MoveWindow(label, kTextLeft, kTextTop, textWidth, textBottom - kTextTop, FALSE);
  if (state->yesNo) {
    // The pair takes 2 * 86 + 8 = 180 pixels, so Yes starts at 100 and No at 194.
    const int left = (kWidth - 2 * kYesNoButton.cx - kButtonGap) / 2;
    MoveWindow(yes, left, buttonTop, kYesNoButton.cx, kYesNoButton.cy, FALSE);
    MoveWindow(no, left + kYesNoButton.cx + kButtonGap, buttonTop, kYesNoButton.cx, kYesNoButton.cy, FALSE);
  } else {
    MoveWindow(ok, (kWidth - kOkButton.cx) / 2, buttonTop, kOkButton.cx, kOkButton.cy, FALSE);
  }
  const SIZE size{kWidth, textBottom + kBottomBelowText};
  const POINT origin = CentredOrigin(owner, size);
  SetWindowPos(box.Get(), nullptr, origin.x, origin.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  // Made before the box is shown, since painting the background draws it.
  state->titleStrip = MakeStrip(Strip::Caption, kWidth);
  SetRoundedRegion(box.Get());

  // An owner that was already disabled, for example by another modal window, must stay disabled
  // afterwards.
  const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  ShowWindow(box.Get(), SW_SHOW);
  SetForegroundWindow(box.Get());
  SetFocus(state->yesNo ? yes : ok);
  RunModal(box.Get(), *state);
  // The owner is enabled again before the box goes, so that it gets the activation back.
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  box.Reset();
  return state->result;
}

}  // namespace

int ShowMessageBox(HWND owner, int buttons, std::wstring_view text, std::wstring_view captionLabel,
                   bool hideTaskBarButton) {
  try {
    return ShowBox(owner, buttons, text, captionLabel, hideTaskBarButton);
  } catch (...) {
    // Callers cannot tell a failure from a dismissed box, as both give 0.
    return 0;
  }
}

}  // namespace dw::ui
