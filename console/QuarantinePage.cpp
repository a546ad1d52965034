// The Quarantine page; see QuarantinePage.h.
#include "QuarantinePage.h"

#include <commctrl.h>

#include <algorithm>

#include "CommonControls.h"
#include "FileDialogs.h"
#include "FileSystem.h"
#include "KitFonts.h"
#include "MessageBox.h"
#include "NotesDialog.h"
#include "SubmissionPacking.h"
#include "SuiteLibraries.h"

namespace dw::console {
namespace {

// Shows the engine's quarantine in a virtual list view and carries out the user's actions on the
// selected rows. Fill reads the entries into entries_ and tells the list only their number; the
// list then asks for cell contents through OnNotify, which FillCell answers from entries_. A row
// number is at once a list row, an index into entries_ and the engine's index, so the actions that
// change the store call Fill again before they set a new selection. Selection changes come back as
// notifications and lead to UpdateButtons, which enables the buttons to match.
enum : int { kIdList = 600, kIdRestore, kIdDelete, kIdAddFile, kIdSaveCopy, kIdSubmit };
// The numbers start at 1 because TrackPopupMenu returns 0 when the menu is dismissed without a
// choice.
enum : UINT { kMenuSelectAll = 1, kMenuSelectNothing, kMenuInvert };
// These are the list's column numbers, in the order in which the constructor inserts them and
// Localise captions them. The first column has no width and no text, so the visible ones are all
// subitems.
enum Column : int { kHidden = 0, kSource, kInfection, kDate, kSubmitted };

constexpr COLORREF kSelectedRowColour = 14215660;
// The three columns after Source are 72 wide each, 216 together, and one pixel is left over.
constexpr int kFixedColumnsWidth = 217;  // the Source column takes the list's width less this
constexpr int kListChromeWidth = 24;     // border and vertical scroll bar

const engine::Exports& Engine() { return EngineLibrary::Instance().Exports(); }

}  // namespace

TQuarantinePage::TQuarantinePage(HWND parent, ControlPlace place, ui::TLanguage& language,
                                 std::wstring quarantineFolder, QuarantineActions actions)
    : language_(language), quarantineFolder_(std::move(quarantineFolder)), actions_(std::move(actions)) {
  panel_ = CreatePanel(parent, place, L"pnlQuarantine");
  // Without a panel no controls are made and the handles stay null.
  if (!panel_) return;
  ui::LoadCommonControls();
  const HFONT normal = ui::GetKitFont(ui::KitFont::Normal);
  const int width = place.width;
  const int buttons = place.height - 40;
  // The list reads its cells from entries_ as it draws them: thousands of entries cost no more
  // than the rows on screen.
  list_ = AddControl(panel_, WC_LISTVIEWW, L"",
                     LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS | WS_BORDER | WS_TABSTOP,
                     {10, 4, width - 20, buttons - 14}, kIdList, normal, L"lstQuarantineList");
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_SUBITEMIMAGES | LVS_EX_DOUBLEBUFFER);
  // The pictures of the entries' kinds, images 0 and 1.
  for (const wchar_t* icon : {IDI_WARNING, IDI_APPLICATION}) {
    // The order of the icons matters: KindImage returns 0 for the warning picture and 1 for the
    // application picture. LR_SHARED icons belong to the system and must not be destroyed here.
    images_.Add(static_cast<HICON>(LoadImageW(nullptr, icon, IMAGE_ICON, 16, 16, LR_SHARED)));
  }
  SendMessageW(list_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images_.Get()));
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  for (int i = 0; i <= kSubmitted; ++i) {
    // The list has no client width to go by yet, so the Source column is worked out from the outer
    // width. With a place 800 wide it gets 800 - 20 - 217 - 24 = 539; Opened measures it again.
    column.cx = i == kHidden ? 0 : i == kSource ? width - 20 - kFixedColumnsWidth - kListChromeWidth : 72;
    SendMessageW(list_, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }

  struct PageButton {
    HWND* handle;
    const wchar_t* caption;
    int id;
    const wchar_t* name;
  };
  const PageButton pageButtons[] = {{&restore_, L"Restore", kIdRestore, L"btnRestore"},
                                    {&delete_, L"Delete", kIdDelete, L"btnDelete"},
                                    {&addFile_, L"Add file", kIdAddFile, L"btnAddFile"},
                                    {&saveCopy_, L"Save copy", kIdSaveCopy, L"btnSaveCopy"},
                                    {&submit_, L"Submit file", kIdSubmit, L"btnSubmitFiles"}};
  int x = 10;
  for (const PageButton& button : pageButtons) {
    *button.handle = AddControl(panel_, L"BUTTON", button.caption, BS_PUSHBUTTON | WS_TABSTOP, {x, buttons, 109, 26},
                                button.id, normal, button.name);
    // Each button is 109 wide with a gap of 8, so they start at 10, 127, 244, 361 and 478.
    x += 117;
  }
  Localise();
  UpdateButtons();
}

void TQuarantinePage::Localise() {
  const std::wstring captions[] = {L"", Text(L"gridSource"), Text(L"gridInfection"), Text(L"gridDate"),
                                   Text(L"gridSubmitted")};
  for (int i = 0; i <= kSubmitted; ++i) {
    // The column structure wants a writable pointer, hence a copy of the caption that lives until
    // the message returns.
    std::wstring caption = captions[i];
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = caption.data();
    SendMessageW(list_, LVM_SETCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }
  // The Submitted cells take their "not sent" text from the language when they are drawn, so a
  // repaint is enough to change them too.
  InvalidateRect(list_, nullptr, TRUE);
}

void TQuarantinePage::Opened() {
  RECT area{};
  GetClientRect(list_, &area);
  // The client width already leaves out the border and a visible scroll bar. A client width of 700
  // gives 483; a very narrow list still keeps 60.
  SendMessageW(list_, LVM_SETCOLUMNWIDTH, kSource, std::max<LONG>(60, area.right - kFixedColumnsWidth));
  Fill();
  // A selection that survived Fill is left alone. Select also moves the keyboard focus to the
  // list, so it is not called without need.
  if (!entries_.empty() && SelectedRows().empty()) Select(0);
}

void TQuarantinePage::Fill() {
  entries_ = ReadQuarantine(Engine());
  // Rows past the new end lose their selection; the rest keep it.
  const int count = static_cast<int>(entries_.size());
  // This runs while the list still has its old item count, as rows beyond the new count could not
  // be addressed afterwards. The notifications it causes reach UpdateButtons with entries_ already
  // replaced, which is why row numbers are checked against its size there.
  for (int row : SelectedRows()) {
    if (row >= count) ListView_SetItemState(list_, row, 0, LVIS_SELECTED | LVIS_FOCUSED);
  }
  SendMessageW(list_, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), LVSICF_NOSCROLL);
  InvalidateRect(list_, nullptr, TRUE);
  UpdateButtons();
}

// Walks from one selected row to the next, starting before the first, so the result is in
// ascending order. The actions rely on this when they take rows.back() as the lowest selected row
// on screen.
std::vector<int> TQuarantinePage::SelectedRows() const {
  std::vector<int> rows;
  for (int row = ListView_GetNextItem(list_, -1, LVNI_SELECTED); row >= 0;
       row = ListView_GetNextItem(list_, row, LVNI_SELECTED)) {
    rows.push_back(row);
  }
  return rows;
}

// Replaces the whole selection by one row. The number is clamped, so callers may pass one that was
// valid before entries went away: with 3 entries left, row 4 becomes row 2. An empty list just
// gets its buttons disabled.
void TQuarantinePage::Select(int row) {
  ListView_SetItemState(list_, -1, 0, LVIS_SELECTED);
  const int count = static_cast<int>(entries_.size());
  if (count == 0) {
    UpdateButtons();
    return;
  }
  row = std::clamp(row, 0, count - 1);
  ListView_SetItemState(list_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_EnsureVisible(list_, row, FALSE);
  SetFocus(list_);
  UpdateButtons();
}

// The buttons follow the selection as it stands: any row selected enables restore, copy and
// delete; sending needs at least one selected row that may be sent.
void TQuarantinePage::UpdateButtons() {
  const std::vector<int> rows = SelectedRows();
  const bool any = !rows.empty();
  const bool submittable = std::any_of(rows.begin(), rows.end(), [this](int row) {
    // A selected row may lie past the end of entries_ for a moment while Fill shortens the list.
    return row < static_cast<int>(entries_.size()) && IsSubmittable(entries_[row]);
  });
  EnableWindow(restore_, any);
  EnableWindow(saveCopy_, any);
  EnableWindow(delete_, any);
  EnableWindow(submit_, submittable);
}

void TQuarantinePage::Restore() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  const engine::Exports& engine = Engine();
  std::wstring failed;
  // The rows are taken from last to first, so the paths in the failure message stand in that order
  // too.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    // An entry whose file could not be put back stays in the quarantine: removing it would lose
    // the only copy.
    if (engine.RestoreQuarantineEntry && engine.RestoreQuarantineEntry(*row, L"") == 1) {
      if (engine.QuarantineList_RemoveBackup) engine.QuarantineList_RemoveBackup(*row);
    } else if (*row < static_cast<int>(entries_.size())) {
      failed += L"\r\n" + entries_[*row].path;
    }
  }
  // The list is read again before the message box opens, so the user sees the new state behind it.
  Fill();
  Select(rows.back());
  if (!failed.empty()) ui::ShowMessageBox(GetAncestor(panel_, GA_ROOT), 0, Text(L"msgRestoreFailed") + failed);
}

void TQuarantinePage::Delete() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  const engine::Exports& engine = Engine();
  // The store keeps its numbering until it is read again, so the rows go first to last.
  for (int row : rows) {
    if (engine.QuarantineList_RemoveBackup) engine.QuarantineList_RemoveBackup(row);
  }
  Fill();
  // The selection stays at the same place in the list. With rows 2 and 5 of 10 deleted, row 5 of
  // the remaining 8 is selected, the entry that was row 7.
  Select(rows.back());
}

// Asks for a target for each selected row in turn. The entries stay in the quarantine, since
// nothing is removed from the store here. One message at the end covers the whole run, and a
// single failed copy makes it the failure text.
void TQuarantinePage::SaveCopies() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  const engine::Exports& engine = Engine();
  bool failed = false;
  for (int row : rows) {
    if (row >= static_cast<int>(entries_.size())) continue;
    const std::wstring chosen = AskSavePath({GetAncestor(panel_, GA_ROOT), Text(L"msgDatFiles"), L"*.dat",
                                             Text(L"msgSaveFileAs"), saveFolder_,
                                             FileNameOf(entries_[row].path) + L".dat", L"dat"});
    if (chosen.empty()) return;  // the copies already written stay
    // The next question starts in the folder just chosen, both for the following row and for a
    // later call.
    saveFolder_ = FolderOf(chosen);
    if (!engine.RestoreQuarantineEntry || engine.RestoreQuarantineEntry(row, chosen.c_str()) != 1) failed = true;
  }
  ui::ShowMessageBox(GetAncestor(panel_, GA_ROOT), 0, Text(failed ? L"msgFileNotSaved" : L"msgFileSaved"));
}

void TQuarantinePage::AddFile() {
  const std::wstring chosen =
      AskOpenPath({GetAncestor(panel_, GA_ROOT), Text(L"msgAllFiles"), L"*.*", L"", addFolder_, L"", nullptr});
  if (chosen.empty()) return;
  addFolder_ = FolderOf(chosen);
  const engine::Exports& engine = Engine();
  // A missing engine function counts as result 0 and so ends in the failure message below. Results
  // 1 and 2 are both taken as success.
  const int32_t result = engine.RemoveInfection ? engine.RemoveInfection(0, chosen.c_str(), L"User", 9, 1) : 0;
  Fill();
  if (result != 1 && result != 2) {
    ui::ShowMessageBox(GetAncestor(panel_, GA_ROOT), 0, Text(L"msgNotQuarantined") + L"\r\n" + chosen);
    return;
  }
  // With an empty list this passes -1, which Select never uses because it returns early.
  Select(static_cast<int>(entries_.size()) - 1);
}

void TQuarantinePage::Submit() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  std::vector<int> eligible;
  for (int row : rows) {
    // The same rule enables the Submit button, but a mixed selection may still hold rows that must
    // not be sent; they are left out silently.
    if (row < static_cast<int>(entries_.size()) && IsSubmittable(entries_[row])) eligible.push_back(row);
  }
  const HWND owner = GetAncestor(panel_, GA_ROOT);
  if (eligible.empty()) {
    ui::ShowMessageBox(owner, 0, Text(L"msgSelectSubmitFiles"));
    return;
  }
  // The user can still back out here, before anything is packed.
  if (!ShowNotesDialog(owner, language_)) return;
  std::wstring list = L"|";
  for (int row : eligible) {
    const std::wstring packed = PackForSubmission(Engine(), row, entries_[row], quarantineFolder_);
    // The row number travels with the packed path so that the receiver can name the entry. Rows 3
    // and 7 packed as a and b give "|a|3|b|7|". An entry that could not be packed is left out.
    if (!packed.empty()) list += packed + L"|" + std::to_wstring(row) + L"|";
  }
  // Just the opening bar means that nothing was packed.
  if (list.size() <= 1) {
    ui::ShowMessageBox(owner, 0, Text(L"msgAlreadySubmited"));
    return;
  }
  if (actions_.submit) actions_.submit(list);
}

std::wstring TQuarantinePage::PackForUpdate() {
  // The entries are read afresh so that the row numbers in the returned list match the engine's
  // present numbering.
  Fill();
  std::wstring list = L"|";
  for (size_t row = 0; row < entries_.size(); ++row) {
    if (!IsSubmittableBeforeUpdate(entries_[row])) continue;
    const std::wstring packed = PackForSubmission(Engine(), static_cast<int>(row), entries_[row], quarantineFolder_);
    if (!packed.empty()) list += packed + L"|" + std::to_wstring(row) + L"|";
  }
  return list;
}

std::wstring TQuarantinePage::EntryFileName(int index) const {
  return index >= 0 && index < static_cast<int>(entries_.size()) ? FileNameOf(entries_[index].path) : std::wstring();
}

void TQuarantinePage::ShowMenu() {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kMenuSelectAll, Text(L"msgItemSelectAll").c_str());
  AppendMenuW(menu, MF_STRING, kMenuSelectNothing, Text(L"msgItemSelectNothing").c_str());
  AppendMenuW(menu, MF_STRING, kMenuInvert, Text(L"msgItemInvert").c_str());
  POINT at{};
  GetCursorPos(&at);
  // TPM_RETURNCMD hands back the chosen number directly and no WM_COMMAND is sent, so these small
  // numbers never reach OnCommand.
  const UINT chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, panel_, nullptr);
  DestroyMenu(menu);
  if (chosen == kMenuSelectAll) SetAllSelected(true);
  if (chosen == kMenuSelectNothing) SetAllSelected(false);
  if (chosen == kMenuInvert) InvertSelection();
}

void TQuarantinePage::SetAllSelected(bool selected) {
  // Item -1 addresses all rows in one call.
  ListView_SetItemState(list_, -1, selected ? LVIS_SELECTED : 0, LVIS_SELECTED);
  UpdateButtons();
}

void TQuarantinePage::InvertSelection() {
  const int count = static_cast<int>(entries_.size());
  for (int row = 0; row < count; ++row) {
    // Each row's state is read just before it is changed, so no row is turned twice.
    const bool selected = ListView_GetItemState(list_, row, LVIS_SELECTED) != 0;
    ListView_SetItemState(list_, row, selected ? 0 : LVIS_SELECTED, LVIS_SELECTED);
  }
  UpdateButtons();
}

// The mask says what the list wants, and image and text are answered separately. A row beyond
// entries_ is left unanswered, which can happen while the two counts differ.
void TQuarantinePage::FillCell(NMLVDISPINFOW& info) {
  LVITEMW& item = info.item;
  if (item.iItem < 0 || item.iItem >= static_cast<int>(entries_.size())) return;
  const QuarantineEntry& entry = entries_[item.iItem];
  // With subitem images switched on, a picture can be asked for in other columns as well; -1 keeps
  // them without one.
  if (item.mask & LVIF_IMAGE) item.iImage = item.iSubItem == kSource ? KindImage(entry.kind) : -1;
  if (!(item.mask & LVIF_TEXT) || item.pszText == nullptr || item.cchTextMax <= 0) return;
  switch (item.iSubItem) {
    case kSource: cellText_ = entry.path; break;
    case kInfection: cellText_ = entry.name; break;
    case kDate: cellText_ = entry.date; break;
    case kSubmitted: cellText_ = SubmittedText(entry, Text(L"msgNo")); break;
    default: cellText_.clear(); break;
  }
  // Copies at most cchTextMax - 1 characters and ends the text with a null, so a long path is cut
  // to the list's buffer.
  lstrcpynW(item.pszText, cellText_.c_str(), item.cchTextMax);
}

// Selected rows on the page's blue, the others on white, the text black.
LRESULT TQuarantinePage::CustomDraw(NMLVCUSTOMDRAW& draw) const {
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
      const auto row = static_cast<int>(draw.nmcd.dwItemSpec);
      const bool selected = ListView_GetItemState(list_, row, LVIS_SELECTED) != 0;
      // With these bits left in place the control would paint the system's highlight and focus
      // frame over the colours set here. The selection is therefore asked from the list itself.
      draw.nmcd.uItemState &= ~(CDIS_SELECTED | CDIS_FOCUS);
      draw.clrText = RGB(0, 0, 0);
      draw.clrTextBk = selected ? kSelectedRowColour : RGB(255, 255, 255);
      // Tells the control to take up the changed colours.
      return CDRF_NEWFONT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

// The casts take away const because the list reads its answers from the same structure it sent. A
// false return leaves the notification to the caller.
bool TQuarantinePage::OnNotify(const NMHDR& header, LRESULT& result) {
  if (header.hwndFrom != list_) return false;
  switch (header.code) {
    case LVN_GETDISPINFOW:
      FillCell(*reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header)));
      result = 0;
      return true;
    case NM_CUSTOMDRAW:
      result = CustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(const_cast<NMHDR*>(&header)));
      return true;
    case LVN_ITEMCHANGED:
    // A virtual list may report a range of changed rows, as after a Shift+click, with this one
    // code instead of one notification per row.
    case LVN_ODSTATECHANGED:
      UpdateButtons();
      result = 0;
      return true;
    case NM_RCLICK:
      ShowMenu();
      // A nonzero result keeps the control from its default handling of the right click.
      result = 1;
      return true;
    default:
      return false;
  }
}

bool TQuarantinePage::OnCommand(int id, int code) {
  if (code != BN_CLICKED) return false;
  switch (id) {
    case kIdRestore: Restore(); return true;
    case kIdDelete: Delete(); return true;
    case kIdSaveCopy: SaveCopies(); return true;
    case kIdAddFile: AddFile(); return true;
    case kIdSubmit: Submit(); return true;
    default: return false;
  }
}

}  // namespace dw::console
