// The submission note dialog; see NotesDialog.h.
#include "NotesDialog.h"

#include "ChildControl.h"
#include "KitFonts.h"
#include "ModalLoop.h"
#include "ProductRegistry.h"
#include "SubmitNote.h"
#include "WindowClass.h"
#include "WindowShape.h"

namespace dw::console {
namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 330;
constexpr int kTitleHeight = 26;
enum : int { kIdName = 700, kIdEmail, kIdNote };

class TAdditionalNotesForm {
 public:
  explicit TAdditionalNotesForm(ui::TLanguage& language) : language_(language) {}
  ~TAdditionalNotesForm() {
    if (window_) DestroyWindow(window_);
  }

  bool Show(HWND owner) {
    ui::EnsureWindowClass(kNotesDialogClass, &TAdditionalNotesForm::WindowProc);
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kNotesDialogClass, L"Additional notes", WS_POPUP | WS_CLIPCHILDREN,
                              CW_USEDEFAULT, CW_USEDEFAULT, kWidth, kHeight, owner, nullptr, GetModuleHandleW(nullptr),
                              this);
    if (!window_) return false;
    ui::SetRoundedRegion(window_);
    CreateControls();
    ui::RunModal(window_, owner, done_);
    return sent_;
  }

 private:
  void CreateControls() {
    const HFONT normal = ui::GetKitFont(ui::KitFont::Normal);
    const SubmitNote stored = ReadSubmitNote();
    const int top = kTitleHeight + 10;
    AddControl(window_, L"STATIC", L"Your name:", SS_LEFT, {12, top + 4, 110, 18}, -1, normal, L"labName");
    name_ = AddControl(window_, L"EDIT", stored.name, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP,
                       {126, top, kWidth - 138, 22}, kIdName, normal, L"txtName");
    AddControl(window_, L"STATIC", L"Email address:", SS_LEFT, {12, top + 34, 110, 18}, -1, normal,
               L"labEmailAddress");
    email_ = AddControl(window_, L"EDIT", stored.email, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP,
                        {126, top + 30, kWidth - 138, 22}, kIdEmail, normal, L"txtEmailAddress");
    AddControl(window_, L"STATIC", L"Additional notes:", SS_LEFT, {12, top + 64, 300, 18}, -1, normal, L"labLetter");
    note_ = AddControl(window_, L"EDIT", L"",
                       ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
                       {12, top + 84, kWidth - 24, 150}, kIdNote, normal, L"txtLetter");
    AddControl(window_, L"BUTTON", L"Send now", BS_DEFPUSHBUTTON | WS_TABSTOP, {kWidth - 212, kHeight - 40, 96, 26},
               IDOK, normal, L"btnSendNow");
    AddControl(window_, L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, {kWidth - 108, kHeight - 40, 96, 26},
               IDCANCEL, normal, L"btnCancel");
    language_.LoadForm(L"AdditionalNotes", window_);
    SetFocus(name_);
  }

  void Close(bool send) {
    if (send) {
      const std::wstring name = WindowText(name_);
      const std::wstring email = WindowText(email_);
      if (!name.empty() && !email.empty()) WriteSetting(L"Submit", FormatSubmitNote(WindowText(note_), name, email));
    }
    sent_ = send;
    done_ = true;
  }

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
          Close(LOWORD(wParam) == IDOK);
          return 0;
        }
        break;
      case WM_CLOSE:
        Close(false);
        return 0;
    }
    LRESULT result = 0;
    if (ui::HandleTitledForm(window_, message, wParam, lParam, kTitleHeight, result)) return result;
    return DefWindowProcW(window_, message, wParam, lParam);
  }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ui::GuardedProcedure(window, message, wParam, lParam, [&]() -> LRESULT {
      auto* form = ui::WindowObject<TAdditionalNotesForm>(window, message, lParam);
      if (!form) return DefWindowProcW(window, message, wParam, lParam);
      if (message == WM_NCCREATE) form->window_ = window;
      return form->Handle(message, wParam, lParam);
    });
  }

  ui::TLanguage& language_;
  HWND window_ = nullptr;
  HWND name_ = nullptr;
  HWND email_ = nullptr;
  HWND note_ = nullptr;
  bool done_ = false;
  bool sent_ = false;
};

}  // namespace

bool ShowNotesDialog(HWND owner, ui::TLanguage& language) {
  TAdditionalNotesForm form(language);
  return form.Show(owner);
}

}  // namespace dw::console
