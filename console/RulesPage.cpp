// The rules tab; see RulesPage.h.
#include "RulesPage.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "KitFonts.h"
#include "MessageBox.h"
#include "ProgramIcon.h"
#include "RulesHelper.h"
#include "RulesetForm.h"
#include "StoredRules.h"

namespace dw::console {

namespace {

// Lists the stored behaviour rules, one row per program, and lets the user add, edit and remove
// them. The list view itself holds the page's data: the path is the text of the file column, the
// mode is the row's lParam and the icon is its image number, so a row is read back from the
// control whenever it is needed. Fill builds the rows from the stored rules, while ShowEditedRule
// and RemoveRow change single rows after the store. CustomDraw paints the cells from the same row
// data.
enum : int { kIdRules = 600, kIdAdd, kIdEdit, kIdRemove };
enum : int { kColumnNone = 0, kColumnFile = 1, kColumnMode = 2 };
constexpr int kModeColumnWidth = 100;  // the file column takes the rest
constexpr COLORREF kSelectedRowColour = 14215660;
constexpr COLORREF kAllowColour = RGB(0, 128, 0);
constexpr COLORREF kDenyColour = RGB(255, 0, 0);
constexpr int kIconIndent = 3;
// The icon takes 16 pixels from 3 to 19, which leaves 9 before the text.
constexpr int kFileTextIndent = 28;
constexpr int kModeTextIndent = 6;

std::wstring ItemText(HWND list, int row, int column) {
  // The buffer holds 1023 characters and the closing null; a longer text comes back cut. The
  // message returns the number of characters copied, to which the string is then shortened.
  std::wstring text(1024, L'\0');
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text.data();
  item.cchTextMax = static_cast<int>(text.size());
  const LRESULT length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  text.resize(static_cast<size_t>(std::clamp<LRESULT>(length, 0, static_cast<LRESULT>(text.size()))));
  return text;
}

void SetItemText(HWND list, int row, int column, const std::wstring& text) {
  LVITEMW item{};
  item.iSubItem = column;
  // The control only reads the text when it is being set, so casting const away does no harm.
  item.pszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// The caption is taken by value because the column structure wants a writable pointer.
void SetColumnCaption(HWND list, int column, std::wstring caption) {
  LVCOLUMNW entry{};
  entry.mask = LVCF_TEXT;
  entry.pszText = caption.data();
  SendMessageW(list, LVM_SETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&entry));
}

void InsertColumn(HWND list, int column, int width) {
  LVCOLUMNW entry{};
  entry.mask = LVCF_TEXT | LVCF_WIDTH;
  wchar_t empty[] = L"";
  entry.pszText = empty;
  entry.cx = width;
  SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&entry));
}

// The mode stored with each row, for its colour and its text in another language.
int RowMode(HWND list, int row) {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  // A row that cannot be read gives kRuleNone, which ModeText and CustomDraw treat like a denied
  // program.
  if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return kRuleNone;
  return static_cast<int>(item.lParam);
}

int RowImage(HWND list, int row) {
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return -1;
  return item.iImage;
}

}  // namespace

TRulesPage::TRulesPage(HWND parent, ControlPlace place, std::wstring programFolder, ui::TLanguage& language)
    : programFolder_(std::move(programFolder)), language_(language) {
  panel_ = CreatePanel(parent, place, L"pnlRules");
  if (!panel_) return;
  ShowWindow(panel_, SW_SHOW);
  const HFONT normal = ui::GetKitFont(ui::KitFont::Normal);
  list_ = AddControl(panel_, WC_LISTVIEWW, L"",
                     LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS | WS_BORDER | WS_TABSTOP,
                     {10, 10, place.width - 20, place.height - 58}, kIdRules, normal, L"excl");
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  // The list only shares the images, by its LVS_SHAREIMAGELISTS style, and does not destroy them
  // when it closes.
  SendMessageW(list_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images_.Get()));
  InsertColumn(list_, kColumnNone, 0);
  InsertColumn(list_, kColumnFile, 100);
  InsertColumn(list_, kColumnMode, kModeColumnWidth);
  // The list ends 48 above the bottom of the place and the buttons start at 38, a gap of 10.
  const int buttons = place.height - 38;
  AddControl(panel_, L"BUTTON", L"Add new rule", BS_PUSHBUTTON | WS_TABSTOP, {10, buttons, 130, 26}, kIdAdd, normal,
             L"btnAddRule");
  AddControl(panel_, L"BUTTON", L"Edit rule", BS_PUSHBUTTON | WS_TABSTOP, {150, buttons, 130, 26}, kIdEdit, normal,
             L"btnEditRule");
  AddControl(panel_, L"BUTTON", L"Remove rule", BS_PUSHBUTTON | WS_TABSTOP, {290, buttons, 130, 26}, kIdRemove,
             normal, L"btnRemoveRule");
  // The list is still empty here, so this sets just the column captions; Fill then writes the mode
  // texts in the same language.
  Localise();
  Fill();
}

void TRulesPage::Localise() {
  SetColumnCaption(list_, kColumnFile, language_.GetString(L"gridFilename"));
  SetColumnCaption(list_, kColumnMode, language_.GetString(L"gridMode"));
  // The mode text is made anew from the stored mode, never from the old text, so no rule has to be
  // loaded for a change of language.
  for (int row = 0; row < RowCount(); ++row) SetItemText(list_, row, kColumnMode, ModeText(RowMode(list_, row)));
}

std::wstring TRulesPage::ModeText(int mode) const {
  // Any mode other than kRuleExclude reads as denied. CustomDraw chooses its colour by the same
  // test, and the two must stay in step.
  return language_.GetString(mode == kRuleExclude ? L"msgAllow" : L"msgDeny");
}

void TRulesPage::Fill() {
  // Drawing is held back while the rows are rebuilt, to avoid flicker. Switching it on again does
  // not repaint what was missed, hence the InvalidateRect at the end.
  SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
  // The rows go before the images, so that no row refers to a picture already gone. The selection
  // goes with them, and callers that want one must set it again.
  SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
  images_.Clear();
  for (const std::wstring& path : StoredRulePaths()) {
    TBehaviorRule rule(false);
    rule.LoadRule(path);
    AppendRow(rule.Path, rule.Mode);
  }
  SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
  FitColumns();
  InvalidateRect(list_, nullptr, TRUE);
}

// An insert can only set the first column, which is the hidden one here, so the row is inserted
// blank and SetRow fills the other cells.
void TRulesPage::AppendRow(const std::wstring& path, int mode) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = RowCount();
  wchar_t empty[] = L"";
  item.pszText = empty;
  item.lParam = mode;
  const int row = static_cast<int>(SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (row >= 0) SetRow(row, path, mode);
}

// Writes a row's picture, mode and both texts together; they are meant to describe the same rule,
// so a change should come through here.
void TRulesPage::SetRow(int row, const std::wstring& path, int mode) {
  const ui::ScopedIcon icon = ProgramIcon(path, IconSize::Small);
  LVITEMW item{};
  item.mask = LVIF_PARAM | LVIF_IMAGE;
  item.iItem = row;
  item.lParam = mode;
  item.iImage = images_.Add(icon.Get());
  SendMessageW(list_, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  SetItemText(list_, row, kColumnFile, path);
  SetItemText(list_, row, kColumnMode, ModeText(mode));
}

// The file column fills what the mode column leaves of the list's client width (without a vertical
// scroll bar when there is one), so that no horizontal one is needed.
void TRulesPage::FitColumns() {
  RECT client{};
  GetClientRect(list_, &client);
  // The hidden column is set back to 0 in case it was dragged open.
  SendMessageW(list_, LVM_SETCOLUMNWIDTH, kColumnNone, 0);
  // A client width of 500 leaves 400 for the file; at 150 the lower limit of 60 applies. The
  // client width changes when the scroll bar comes or goes, so this follows each change in the
  // number of rows.
  SendMessageW(list_, LVM_SETCOLUMNWIDTH, kColumnFile, std::max<LONG>(client.right - kModeColumnWidth, 60));
  SendMessageW(list_, LVM_SETCOLUMNWIDTH, kColumnMode, kModeColumnWidth);
}

int TRulesPage::RowCount() const { return static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }

int TRulesPage::SelectedRow() const {
  // Searching from -1 includes row 0. The result is -1 when no row is selected.
  return static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// The first message clears the old selection and focus, and a negative row stops there. A number
// past the end moves to the last row: after row 3 of 4 is removed, row 2 is selected.
void TRulesPage::SelectRow(int row) {
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
  const int count = RowCount();
  if (count == 0 || row < 0) return;
  row = std::min(row, count - 1);
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
  SendMessageW(list_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

std::wstring TRulesPage::PathOf(int row) const { return ItemText(list_, row, kColumnFile); }

int TRulesPage::RowOf(const std::wstring& path) const {
  for (int row = 0; row < RowCount(); ++row) {
    // Paths are compared without regard to case, and the first match wins.
    if (_wcsicmp(PathOf(row).c_str(), path.c_str()) == 0) return row;
  }
  return -1;
}

// An empty path means a new rule. A cancelled form returns no value, and the list is then left as
// it was.
void TRulesPage::Edit(const std::wstring& path) {
  const int remembered = SelectedRow();
  TRulesetForm form(programFolder_);
  const std::optional<std::wstring> saved = form.ShowModal(GetAncestor(panel_, GA_ROOT), path);
  if (!saved) return;
  if (path.empty()) {
    // Where the new rule belongs is decided by the order of the stored paths, so the whole list is
    // built again. The selection returns to its old row number, which may now show another rule.
    Fill();
    SelectRow(remembered);
    return;
  }
  ShowEditedRule(path, *saved);
}

// The edited row is found by its path, not by its place: rows of the new path that go first may
// stand before it.
void TRulesPage::ShowEditedRule(const std::wstring& startPath, const std::wstring& savedPath) {
  if (_wcsicmp(startPath.c_str(), savedPath.c_str()) != 0) {
    // When the path was changed to one that already has a row, that row would now be a duplicate.
    // Going from the bottom up keeps the numbers of the rows still to be checked unchanged.
    for (int row = RowCount() - 1; row >= 0; --row) {
      if (_wcsicmp(PathOf(row).c_str(), savedPath.c_str()) == 0) SendMessageW(list_, LVM_DELETEITEM, row, 0);
    }
  }
  // The row is looked up after the deletions because they can move it: with row 1 deleted, a rule
  // that stood in row 4 is now in row 3.
  const int row = RowOf(startPath);
  TBehaviorRule rule(false);
  rule.LoadRule(savedPath);
  // With no row left to update, the list is rebuilt and the rule is looked for under the path it
  // was loaded with.
  if (row < 0) {
    Fill();
    SelectRow(RowOf(rule.Path));
    return;
  }
  if (rule.Mode == kRuleNone) {
    // Nothing could be stored for the path (the console's own, or the registry refused).
    RemoveRow(row);
    SelectRow(row);
  } else {
    SetRow(row, rule.Path, rule.Mode);
    SelectRow(row);
  }
  FitColumns();
}

void TRulesPage::RemoveSelected() {
  const int row = SelectedRow();
  if (row < 0) return;
  RemoveRow(row);
  // The row below has moved up to this number, so the next rule becomes selected, or the last one
  // when the end was removed.
  SelectRow(row);
  FitColumns();
}

void TRulesPage::RemoveRow(int row) {
  TBehaviorRule rule(false);
  rule.LoadRule(PathOf(row));
  // A path with nothing stored has no rule to leave a tombstone of.
  // A rule the store could not remove stays listed: it still decides.
  if (rule.Mode != kRuleNone && !rule.RemoveRule()) {
    ui::ShowMessageBox(GetAncestor(list_, GA_ROOT), 0, language_.GetString(L"msgRuleNotSaved"));
    return;
  }
  SendMessageW(list_, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
}

bool TRulesPage::OnCommand(int id, int code) {
  if (code != BN_CLICKED) return false;
  switch (id) {
    case kIdAdd:
      Edit({});
      return true;
    case kIdEdit:
      // Without a selection the click is taken but does nothing. Passing an empty path on would
      // open the form for a new rule.
      if (SelectedRow() >= 0) Edit(PathOf(SelectedRow()));
      return true;
    case kIdRemove:
      RemoveSelected();
      return true;
  }
  return false;
}

bool TRulesPage::OnNotify(const NMHDR& header, LRESULT& result) {
  if (header.hwndFrom != list_) return false;
  result = 0;
  if (header.code == NM_CUSTOMDRAW) {
    result = CustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(const_cast<NMHDR*>(&header)));
    return true;
  }
  if (header.code == NM_DBLCLK) {
    const int row = reinterpret_cast<const NMITEMACTIVATE&>(header).iItem;
    // A double click below the last row reports item -1.
    if (row >= 0 && row < RowCount()) {
      SelectRow(row);
      Edit(PathOf(row));
    }
    return true;
  }
  return false;
}

// Rows on white (the selected one on its own colour), the file's icon and path, and the mode in
// green for allowed and red for denied programs.
LRESULT TRulesPage::CustomDraw(NMLVCUSTOMDRAW& draw) {
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      // Asks for a further call for each cell; the painting is done in those.
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
      break;
    default:
      return CDRF_DODEFAULT;
  }
  const int row = static_cast<int>(draw.nmcd.dwItemSpec);
  const int column = draw.iSubItem;
  // For column 0 the rectangle asked for below would be that of the whole row, so the hidden
  // column is dropped first.
  if (column == kColumnNone) return CDRF_SKIPDEFAULT;
  // The message takes its input in the rectangle: left holds the wanted part and top the column.
  // Both are overwritten with the cell's bounds.
  RECT cell{LVIR_BOUNDS, column, 0, 0};
  if (!SendMessageW(list_, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell))) {
    return CDRF_DODEFAULT;
  }
  const HDC dc = draw.nmcd.hdc;
  const bool selected = SendMessageW(list_, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) != 0;
  RECT fill = cell;
  fill.bottom -= 1;  // the grid lines stay
  fill.right -= 1;
  SetDCBrushColor(dc, selected ? kSelectedRowColour : RGB(255, 255, 255));
  // DC_BRUSH is a stock object that takes the colour set just before, so there is no brush to
  // delete.
  FillRect(dc, &fill, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  RECT text = cell;
  if (column == kColumnFile) {
    // Centres the 16 pixel icon: in a cell 20 high it starts 2 below the top.
    images_.Draw(RowImage(list_, row), dc, cell.left + kIconIndent, cell.top + (cell.bottom - cell.top - 16) / 2);
    text.left += kFileTextIndent;
    SetTextColor(dc, RGB(0, 0, 0));
  } else {
    text.left += kModeTextIndent;
    const int mode = RowMode(list_, row);
    SetTextColor(dc, mode == kRuleExclude ? kAllowColour : kDenyColour);
  }
  const std::wstring caption = ItemText(list_, row, column);
  // A path too long for its cell keeps its file name: the folders in the middle give way.
  const UINT ellipsis = column == kColumnFile ? DT_PATH_ELLIPSIS : DT_END_ELLIPSIS;
  // DT_NOPREFIX keeps an ampersand in a path as it is, instead of underlining the next letter.
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text,
            DT_SINGLELINE | DT_VCENTER | DT_EXPANDTABS | DT_NOPREFIX | ellipsis);
  // The cell is finished, and default drawing would paint over it.
  return CDRF_SKIPDEFAULT;
}

}  // namespace dw::console
