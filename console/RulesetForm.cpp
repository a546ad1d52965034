// The ruleset form; see RulesetForm.h.
#include "RulesetForm.h"

#include <commdlg.h>
#include <windowsx.h>

#include <utility>

#include "ChildControl.h"
#include "KitFonts.h"
#include "MessageBox.h"
#include "FileSystem.h"
#include "ProgramIcon.h"
#include "RulesHelper.h"

namespace dw::console {

namespace {

// The ids start above IDOK (1) and IDCANCEL (2), so that OnCommand can tell these four controls
// from the two standard buttons in one switch.
enum : int { kIdPath = 120, kIdBrowse, kIdTrust, kIdDeny };
constexpr SIZE kClientSize{430, 220};
constexpr COLORREF kBackgroundTop = 16710908;
constexpr COLORREF kBackgroundBottom = 15660020;
// Longer than any path the file functions take; a rule's name is a registry value name.
constexpr int kMaxPathChars = 1024;

constexpr const wchar_t* kDefaults[][2] = {
    {L"msgSelectFile", L"Select file"},
    {L"msgExecutableFile", L"Executable Files|*.exe"},
    {L"msgRuleNotSaved",
     L"The rule could not be saved: neither the protection service nor this account could write the rules of "
     L"DialWard. The previous rule stays in effect."},
};

// "Description|*.exe" as the file dialog takes it: pairs separated by NULs, two NULs at the end.
// A description without a pattern gets "*.exe".
std::wstring FileDialogFilter(std::wstring text) {
  // Appending the bar as well as the pattern lets the loop below treat both cases alike:
  // "Programs" becomes "Programs|*.exe" and then two NUL-separated parts.
  if (text.find(L'|') == std::wstring::npos) text += L"|*.exe";
  for (wchar_t& c : text) {
    if (c == L'|') c = L'\0';
  }
  // Only one NUL is added here; the terminator that c_str() supplies is the second one that ends
  // the list.
  text.push_back(L'\0');
  return text;
}

// The slash stays in the result, so "C:\a.exe" gives the root "C:\" and not "C:", which would mean
// the current folder of that drive. A bare file name gives an empty string.
std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring FileNameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::wstring TrimmedPath(const std::wstring& typed) {
  const size_t first = typed.find_first_not_of(L" \t\"");
  // Text of nothing but blanks and quotes ends here as empty; going on would call substr with
  // npos, which throws.
  if (first == std::wstring::npos) return {};
  const size_t last = typed.find_last_not_of(L" \t\"");
  return typed.substr(first, last - first + 1);
}

TRulesetForm::TRulesetForm(std::wstring programFolder)
    : TModalForm({kRulesetFormClass, kClientSize, kBackgroundTop, kBackgroundBottom}),
      language_(std::move(programFolder)) {
  for (const auto& entry : kDefaults) language_.SetString(entry[0], entry[1]);
}

// Builds the window and its controls. ShowModal calls it only while there is no window, so later
// showings reuse the same controls.
bool TRulesetForm::Create(HWND owner) {
  if (!CreateForm(owner, L"Ruleset config")) return false;
  const HFONT normal = ui::GetKitFont(ui::KitFont::Normal);
  AddControl(window_, L"STATIC", L"Enter or select  file name:", SS_LEFT | SS_NOPREFIX, {20, 40, 380, 16}, -1, normal,
             L"labApplicationPath");
  path_ = AddControl(window_, L"EDIT", L"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, {20, 60, 350, 22}, kIdPath,
                     normal, L"txtApplicationPath");
  // Typed text then fits the buffer in Browse, which holds kMaxPathChars characters and a NUL.
  SendMessageW(path_, EM_LIMITTEXT, kMaxPathChars, 0);
  AddControl(window_, L"BUTTON", L"...", BS_PUSHBUTTON | WS_TABSTOP, {376, 59, 34, 24}, kIdBrowse, normal,
             L"btnBrowse");
  icon_ = AddControl(window_, L"STATIC", L"", SS_ICON | SS_CENTERIMAGE, {20, 98, 32, 32}, -1, nullptr, L"imgIcon");
  // WS_GROUP opens the radio group here, deny_ joins it by lacking the style, and the OK button's
  // WS_GROUP closes it. Checking one choice by hand therefore clears the other.
  trust_ = AddControl(window_, L"BUTTON", L"Always allow this application", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP,
                      {64, 98, 340, 20}, kIdTrust, normal, L"rbtnTrust");
  deny_ = AddControl(window_, L"BUTTON", L"Always deny this application", BS_AUTORADIOBUTTON, {64, 122, 340, 20},
                     kIdDeny, normal, L"rbtnDeny");
  const int buttons = kClientSize.cy - kFooterHeight + 4;
  AddControl(window_, L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP,
             {kClientSize.cx - 196, buttons, 90, 24}, IDOK, normal, L"btnRulesetConfigOk");
  AddControl(window_, L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, {kClientSize.cx - 100, buttons, 90, 24},
             IDCANCEL, normal, L"btnRulesetConfigCancel");
  language_.LoadForm(kRulesetSection, window_);
  return true;
}

// Resets the form's state, runs it, and hands back what Save left in savedPath_ while RunModal was
// running.
std::optional<std::wstring> TRulesetForm::ShowModal(HWND owner, const std::wstring& path) {
  if (!window_ && !Create(owner)) return std::nullopt;
  startPath_ = path;
  savedPath_.clear();
  SetWindowTextW(path_, path.c_str());
  int mode = kRuleExclude;  // a new rule starts as "Always allow"
  if (!path.empty()) {
    TBehaviorRule rule(false);
    rule.LoadRule(path);
    mode = rule.Mode;
    ShowIcon(path);
  }
  // Both buttons are set because BM_SETCHECK does not clear the other one and the form may still
  // show the choice from its last use. Any mode other than kRuleExclude appears as deny.
  Button_SetCheck(trust_, mode == kRuleExclude ? BST_CHECKED : BST_UNCHECKED);
  Button_SetCheck(deny_, mode == kRuleExclude ? BST_UNCHECKED : BST_CHECKED);
  if (!RunModal(owner, path_)) return std::nullopt;
  return savedPath_;
}

void TRulesetForm::ShowIcon(const std::wstring& path) {
  // The new icon is held in a local until the label has switched to it; only then does the
  // assignment to shownIcon_ let go of the previous one.
  ui::ScopedIcon icon = ProgramIcon(path, IconSize::Large);
  SendMessageW(icon_, STM_SETICON, reinterpret_cast<WPARAM>(icon.Get()), 0);
  shownIcon_ = std::move(icon);  // the label does not own what it shows
}

void TRulesetForm::Browse() {
  // The dialog may change the process's current folder; the console's relative paths rely on it.
  wchar_t current[MAX_PATH + 1] = {};
  const DWORD currentLength = GetCurrentDirectoryW(MAX_PATH, current);
  const std::wstring typed = TrimmedPath(WindowText(path_));
  // No text opens the dialog at C:\. A bare file name gives an empty folder, passed on as null,
  // which leaves the choice of folder to the dialog.
  const std::wstring folder = typed.empty() ? L"C:\\" : FolderOf(typed);
  std::wstring file(kMaxPathChars + 1, L'\0');
  const std::wstring name = typed.empty() ? std::wstring() : FileNameOf(typed);
  // The strict comparison keeps at least one NUL after the name: 1024 characters still fit into
  // the 1025, while a longer name is left out and the dialog opens without one.
  if (name.size() < file.size()) name.copy(file.data(), name.size());
  const std::wstring filter = FileDialogFilter(language_.GetString(L"msgExecutableFile"));
  const std::wstring title = language_.GetString(L"msgSelectFile");
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = window_;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.lpstrTitle = title.c_str();
  dialog.lpstrDefExt = L"exe";
  // Windows documents OFN_NOCHANGEDIR as having no effect on GetOpenFileName, so the folder is put
  // back by the SetCurrentDirectoryW call below.
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  const bool chosen = GetOpenFileNameW(&dialog) != FALSE;
  // A length of 0 means the folder could not be read, and one above MAX_PATH that it did not fit;
  // in both cases the buffer holds no folder to return to.
  if (currentLength > 0 && currentLength <= MAX_PATH) SetCurrentDirectoryW(current);
  if (!chosen) return;
  // Going through c_str() ends the copy at the first NUL; copying the string itself would carry
  // its whole 1025 characters along.
  const std::wstring picked = file.c_str();
  if (!IsExistingFile(picked)) return;
  SetWindowTextW(path_, picked.c_str());
  ShowIcon(picked);
}

// The rule of the starting path moves to the typed path when they differ: the old one is removed
// as the rule model removes rules (leaving its tombstone), the new one keeps what was stored for it.
void TRulesetForm::Save() {
  const std::wstring typed = TrimmedPath(WindowText(path_));
  if (typed.empty()) return;
  TBehaviorRule rule(false);
  if (!startPath_.empty() && _wcsicmp(startPath_.c_str(), typed.c_str()) != 0) {
    rule.LoadRule(startPath_);
    // A rule that is gone meanwhile has nothing to leave behind.
    // The rule moves only when its old place could be given up; otherwise the form stays open.
    if (rule.Mode != kRuleNone && !rule.RemoveRule()) {
      ui::ShowMessageBox(window_, 0, language_.GetString(L"msgRuleNotSaved"));
      return;
    }
    rule.LoadRule(typed);
  } else {
    rule.LoadRule(startPath_.empty() ? typed : startPath_);
  }
  rule.SetMode(Button_GetCheck(trust_) == BST_CHECKED ? kRuleExclude : kRuleInclude);
  if (!rule.SaveRule()) {
    ui::ShowMessageBox(window_, 0, language_.GetString(L"msgRuleNotSaved"));
    return;
  }
  savedPath_ = typed;
  Close(true);
}

bool TRulesetForm::OnCommand(int id, int code) {
  switch (id) {
    case kIdBrowse:
      if (code == BN_CLICKED) Browse();
      return true;
    case IDOK:
      Save();
      return true;
    case IDCANCEL:
      Close(false);
      return true;
  }
  return false;
}

}  // namespace dw::console
