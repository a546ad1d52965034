// The submission note dialog; see NotesDialog.h.
#include "NotesDialog.h"

#include "ChildControl.h"
#include "KitFonts.h"
#include "ModalForm.h"
#include "ProductStore.h"
#include "SubmitNote.h"

namespace dw::console {
namespace {

// Asks for a note, a name and an e-mail address in a modal form. The name and address boxes start
// with the stored values, and "Send now" writes the three entries back as one setting. The caller
// gets only a yes or no; the entries themselves go through the setting Submit.
constexpr SIZE kClientSize{420, 330};
// Starting at 700 keeps these ids clear of IDOK, IDCANCEL and the base form's close button, which
// belong to the same window.
enum : int { kIdName = 700, kIdEmail, kIdNote };

class TAdditionalNotesForm : public TModalForm {
 public:
  explicit TAdditionalNotesForm(ui::TLanguage& language)
      : TModalForm({kNotesDialogClass, kClientSize, RGB(255, 255, 255), RGB(255, 255, 255)}), language_(language) {}

  // The order is fixed: the controls need the form's window as their parent, and name_ must exist
  // before it can take the first focus.
  bool Show(HWND owner) {
    if (!CreateForm(owner, L"Additional notes")) return false;
    CreateControls();
    return RunModal(owner, name_);
  }

 private:
  void CreateControls() {
    const HFONT normal = ui::GetKitFont(ui::KitFont::Normal);
    const SubmitNote stored = ReadSubmitNote();
    const int top = kCaptionHeight + 12;
    const int width = kClientSize.cx;
    AddControl(window_, L"STATIC", L"Your name:", SS_LEFT, {12, top + 4, 110, 18}, -1, normal, L"labName");
    name_ = AddControl(window_, L"EDIT", stored.name, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP,
                       {126, top, width - 138, 22}, kIdName, normal, L"txtName");
    AddControl(window_, L"STATIC", L"Email address:", SS_LEFT, {12, top + 34, 110, 18}, -1, normal,
               L"labEmailAddress");
    email_ = AddControl(window_, L"EDIT", stored.email, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP,
                        {126, top + 30, width - 138, 22}, kIdEmail, normal, L"txtEmailAddress");
    AddControl(window_, L"STATIC", L"Additional notes:", SS_LEFT, {12, top + 64, 300, 18}, -1, normal, L"labLetter");
    // ES_WANTRETURN lets Enter begin a new line here instead of pressing "Send now". With top = 39
    // the height is 330 - 39 - 84 - 32 - 8 = 167, so the box ends 8 pixels above the footer strip.
    note_ = AddControl(window_, L"EDIT", L"",
                       ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
                       {12, top + 84, width - 24, kClientSize.cy - top - 84 - kFooterHeight - 8}, kIdNote, normal,
                       L"txtLetter");
    const int buttons = kClientSize.cy - kFooterHeight + 4;
    AddControl(window_, L"BUTTON", L"Send now", BS_DEFPUSHBUTTON | WS_TABSTOP, {width - 212, buttons, 96, 24}, IDOK,
               normal, L"btnSendNow");
    AddControl(window_, L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, {width - 108, buttons, 96, 24}, IDCANCEL,
               normal, L"btnCancel");
    // Comes last, when all the named controls exist and can take their texts.
    language_.LoadForm(L"AdditionalNotes", window_);
  }

  bool OnCommand(int id, int) override {
    if (id == IDOK) {
      const std::wstring name = WindowText(name_);
      const std::wstring email = WindowText(email_);
      if (!name.empty() && !email.empty()) store::WriteSetting(L"Submit", FormatSubmitNote(WindowText(note_), name, email));
      Close(true);
      return true;
    }
    if (id == IDCANCEL) {
      Close(false);
      return true;
    }
    return false;
  }

  // Held by reference, so the language object must outlive the form.
  ui::TLanguage& language_;
  HWND name_ = nullptr;
  HWND email_ = nullptr;
  HWND note_ = nullptr;
};

}  // namespace

bool ShowNotesDialog(HWND owner, ui::TLanguage& language) {
  // The form is a local object, so its window is destroyed when this function returns.
  TAdditionalNotesForm form(language);
  return form.Show(owner);
}

}  // namespace dw::console
