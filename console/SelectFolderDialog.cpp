// The scan-set dialog; see SelectFolderDialog.h.
#include "SelectFolderDialog.h"

#include <shlobj.h>
#include <windowsx.h>

#include <algorithm>

#include "BindProc.h"
#include "ChildControl.h"
#include "CommonControls.h"
#include "KitFonts.h"
#include "ModalLoop.h"
#include "WindowClass.h"
#include "WindowShape.h"

namespace dw::console {

namespace {

// Builds a borderless modal window in which the user puts together the drives and folders to scan,
// and hands that set over only after OK. ShowModal() creates the window on its first call and then
// waits until Close() sets done_; the window is kept for later calls. The list box and the three
// check boxes hold the working state, which Close(true) copies into set_. AddFolder() combines the
// folder picked in the browser's tree with a path that a subclass reads from the browser's edit
// box into a TypedFolder on AddFolder()'s stack.
enum : int { kIdList = 100, kIdAdd, kIdRemove, kIdMemory, kIdArchives, kIdStreams };
constexpr int kWidth = 460;
// The window is 26 + 330 = 356 high, and control positions add kTitleHeight to stay clear of the
// strip: the OK button starts at 26 + 290 = 316 and ends at 342.
constexpr int kHeight = 330;      // below the title strip
constexpr int kTitleHeight = 26;

// COM is needed by the folder browser only: loaded when a folder is added, not at start.
void InitialiseComForBrowser() {
  using CoInitializeExFn = HRESULT(WINAPI*)(void*, DWORD);
  static const auto initialise = BindProc<CoInitializeExFn>(LoadLibraryW(L"ole32.dll"), "CoInitializeEx");
  if (initialise) initialise(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
}

// GetModuleHandleW() does not load ole32.dll and the lookup's result is kept for good, so
// InitialiseComForBrowser() must have run before the first call, as it does in AddFolder().
void FreeItemList(LPITEMIDLIST list) {
  using CoTaskMemFreeFn = void(WINAPI*)(void*);
  static const auto release = BindProc<CoTaskMemFreeFn>(GetModuleHandleW(L"ole32.dll"), "CoTaskMemFree");
  if (release && list) release(list);
}

std::wstring ListText(HWND list, int index) {
  const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == LB_ERR || length <= 0) return {};
  // LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT writes, hence one more character; the
  // resize below drops it again, so that the result compares equal to a plain path.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT got = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(got == LB_ERR ? 0 : static_cast<size_t>(got));
  return text;
}

// What the user typed into the folder browser's edit box, read when "OK" is pressed: some systems'
// browsers hand back the selected tree item and ignore a typed path.
struct TypedFolder {
  std::wstring text;
};

constexpr UINT_PTR kTypedFolderSubclass = 0x4246;  // "BF"

BOOL CALLBACK FindEdit(HWND child, LPARAM found) {
  wchar_t className[16] = {};
  GetClassNameW(child, className, ARRAYSIZE(className));
  if (_wcsicmp(className, L"Edit") != 0) return TRUE;
  *reinterpret_cast<HWND*>(found) = child;
  return FALSE;
}

LRESULT CALLBACK ReadTypedFolder(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  // The text is read before the message goes on to the browser's own procedure, which ends the
  // dialog on OK and takes the edit box with it.
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    HWND edit = nullptr;
    EnumChildWindows(dialog, &FindEdit, reinterpret_cast<LPARAM>(&edit));
    if (edit) reinterpret_cast<TypedFolder*>(data)->text = WindowText(edit);
  }
  if (message == WM_NCDESTROY) ui::RemoveSubclass(dialog, &ReadTypedFolder, kTypedFolderSubclass);
  return ui::DefSubclass(dialog, message, wParam, lParam);
}

int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM, LPARAM data) {
  // The dialog's window exists by the time of this message, so it can be subclassed here. data is
  // browse.lParam, the address of AddFolder()'s TypedFolder, which outlives the dialog because
  // SHBrowseForFolderW() returns only after it has closed.
  if (message == BFFM_INITIALIZED) {
    ui::SetSubclass(dialog, &ReadTypedFolder, kTypedFolderSubclass, static_cast<DWORD_PTR>(data));
  }
  return 0;
}

// Takes only drive and UNC forms: "C:\" and "\\server\share" pass the first test, while "C:" and
// "Temp" do not, since they would be resolved against the current directory. An unrooted path
// skips the disk query and counts as no folder.
bool IsFullFolderPath(const std::wstring& path) {
  const bool rooted = (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') ||
                      (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\');
  const DWORD attributes = rooted ? GetFileAttributesW(path.c_str()) : INVALID_FILE_ATTRIBUTES;
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::vector<std::wstring> FixedDrives() {
  std::vector<std::wstring> drives;
  const DWORD mask = GetLogicalDrives();
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    // Bit 0 stands for A:, so a mask of 0x4 lets only the letter C through, which becomes "C:\".
    if ((mask & (1u << (letter - L'A'))) == 0) continue;
    const std::wstring root = std::wstring(1, letter) + L":\\";
    if (GetDriveTypeW(root.c_str()) == DRIVE_FIXED) drives.push_back(root);
  }
  return drives;
}

TaSelectFolder::TaSelectFolder(ui::TLanguage& language) : language_(language) {
  set_.objects = FixedDrives();
}

TaSelectFolder::~TaSelectFolder() {
  if (window_) DestroyWindow(window_);
}

// Borderless like the kit's other forms: its own title strip, which drags it, and rounded corners.
bool TaSelectFolder::Create(HWND owner) {
  ui::EnsureWindowClass(kSelectFolderClass, &TaSelectFolder::WindowProc);
  window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kSelectFolderClass, L"Scan settings", WS_POPUP | WS_CLIPCHILDREN,
                            CW_USEDEFAULT, CW_USEDEFAULT, kWidth, kTitleHeight + kHeight, owner, nullptr,
                            GetModuleHandleW(nullptr), this);
  if (!window_) return false;
  ui::SetRoundedRegion(window_);
  const HFONT normal = ui::GetKitFont(ui::KitFont::Normal);
  const DWORD box = BS_AUTOCHECKBOX | WS_TABSTOP;
  AddControl(window_, L"STATIC", L"Objects to scan:", SS_LEFT, {12, kTitleHeight + 10, 300, 16}, -1, normal,
             L"labObjects");
  list_ =
      AddControl(window_, L"LISTBOX", L"", LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL | WS_TABSTOP,
                 {12, kTitleHeight + 30, 320, 170}, kIdList, normal, L"lstScanObjects");
  AddControl(window_, L"BUTTON", L"Add folder", BS_PUSHBUTTON | WS_TABSTOP, {342, kTitleHeight + 30, 106, 25}, kIdAdd,
             normal, L"btnAddFolder");
  AddControl(window_, L"BUTTON", L"Remove folder", BS_PUSHBUTTON | WS_TABSTOP, {342, kTitleHeight + 62, 106, 25},
             kIdRemove, normal, L"btnRemoveFolder");
  memory_ = AddControl(window_, L"BUTTON", L"Scan memory and processes for possible dialers", box,
                       {12, kTitleHeight + 210, 436, 20}, kIdMemory, normal, L"chkMemoryScan");
  archives_ = AddControl(window_, L"BUTTON", L"Scan in compressed archives (zip, rar, cab)", box,
                         {12, kTitleHeight + 232, 436, 20}, kIdArchives, normal, L"chkScanArchives");
  streams_ = AddControl(window_, L"BUTTON", L"Scan in NTFS Alternate Data Streams", box,
                        {12, kTitleHeight + 254, 436, 20}, kIdStreams, normal, L"chkScanNTFS");
  AddControl(window_, L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, {262, kTitleHeight + 290, 90, 26}, IDOK, normal,
             L"btnOK");
  AddControl(window_, L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, {358, kTitleHeight + 290, 90, 26}, IDCANCEL,
             normal, L"btnCancel");
  for (const std::wstring& object : set_.objects) {
    SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(object.c_str()));
  }
  if (!set_.objects.empty()) SendMessageW(list_, LB_SETSEL, TRUE, 0);
  Button_SetCheck(memory_, set_.memory ? BST_CHECKED : BST_UNCHECKED);
  Button_SetCheck(archives_, set_.archives ? BST_CHECKED : BST_UNCHECKED);
  Button_SetCheck(streams_, set_.alternateStreams ? BST_CHECKED : BST_UNCHECKED);
  Localise();
  return true;
}

void TaSelectFolder::Localise() {
  if (window_) language_.LoadForm(L"SelectFolder", window_);
}

bool TaSelectFolder::ShowModal(HWND owner) {
  if (!window_ && !Create(owner)) return false;
  // The window is reused, so the flags still hold the outcome of the previous showing and must be
  // cleared before done_ goes to the modal loop.
  done_ = false;
  confirmed_ = false;
  ui::RunModal(window_, owner, done_);
  return confirmed_;
}

void TaSelectFolder::Close(bool confirmed) {
  // Cancelling skips this, so Result() keeps the set confirmed last, or the defaults with the
  // fixed drives.
  if (confirmed) {
    set_.objects.clear();
    const LRESULT count = SendMessageW(list_, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) set_.objects.push_back(ListText(list_, i));
    set_.memory = Button_GetCheck(memory_) == BST_CHECKED;
    set_.archives = Button_GetCheck(archives_) == BST_CHECKED;
    set_.alternateStreams = Button_GetCheck(streams_) == BST_CHECKED;
  }
  confirmed_ = confirmed;
  done_ = true;
}

void TaSelectFolder::AddFolder() {
  InitialiseComForBrowser();
  const std::wstring title = language_.GetString(L"msgSelectFolder");
  BROWSEINFOW browse{};
  browse.hwndOwner = window_;
  browse.lpszTitle = title.c_str();
  // The edit box lets a path be typed (or pasted) as well as picked.
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
  TypedFolder typed;
  browse.lpfn = &BrowseCallback;
  browse.lParam = reinterpret_cast<LPARAM>(&typed);
  const LPITEMIDLIST chosen = SHBrowseForFolderW(&browse);
  // Null means that the browser was cancelled or failed; a typed path is then dropped too.
  if (chosen == nullptr) return;
  wchar_t path[MAX_PATH + 1] = {};
  bool named = SHGetPathFromIDListW(chosen, path) != FALSE;
  FreeItemList(chosen);
  // A full path typed into the edit box names the folder the user meant.
  if (typed.text.size() <= MAX_PATH && IsFullFolderPath(typed.text)) {
    // path has MAX_PATH + 1 elements, so even a text of MAX_PATH characters stays terminated.
    // wcsncpy() fills the rest with zeros, so nothing of a longer picked path remains behind a
    // shorter typed one.
    wcsncpy(path, typed.text.c_str(), MAX_PATH);
    named = true;
  }
  if (!named || path[0] == L'\0') return;
  if (SendMessageW(list_, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(path)) != LB_ERR) {
    // LB_FINDSTRINGEXACT ignores case; the list keeps entries that differ in case only.
    const LRESULT count = SendMessageW(list_, LB_GETCOUNT, 0, 0);
    // With "C:\Temp" in the list, a second "C:\Temp" is dropped here, but "c:\temp" fails the
    // exact comparison and is added.
    for (int i = 0; i < count; ++i) {
      if (ListText(list_, i) == path) return;
    }
  }
  SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path));
}

void TaSelectFolder::RemoveSelected() {
  const LRESULT count = SendMessageW(list_, LB_GETCOUNT, 0, 0);
  int firstRemoved = -1;
  // Deleting an entry moves the later ones up, so the loop runs from the end to keep the indexes
  // it has yet to visit valid. firstRemoved ends as the lowest deleted index.
  for (int i = static_cast<int>(count) - 1; i >= 0; --i) {
    if (SendMessageW(list_, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) {
      SendMessageW(list_, LB_DELETESTRING, static_cast<WPARAM>(i), 0);
      firstRemoved = i;
    }
  }
  if (firstRemoved < 0) return;
  const LRESULT left = SendMessageW(list_, LB_GETCOUNT, 0, 0);
  if (left <= 0) return;
  // Selects what moved into the lowest gap, or the last entry if the gap was at the end: with 1
  // and 3 of five entries removed, three are left and index 1, formerly 2, is selected; with only
  // 4 removed, four are left and index 3 is selected.
  const int select = firstRemoved < left ? firstRemoved : static_cast<int>(left) - 1;
  SendMessageW(list_, LB_SETSEL, TRUE, select);
}

LRESULT CALLBACK TaSelectFolder::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ui::GuardedProcedure(window, message, wParam, lParam, [&]() -> LRESULT {
    auto* dialog = ui::WindowObject<TaSelectFolder>(window, message, lParam);
    if (dialog == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    // Messages arrive while CreateWindowExW() is still running, before Create() has its return
    // value, and Handle() passes window_ on.
    if (message == WM_NCCREATE) dialog->window_ = window;
    return dialog->Handle(message, wParam, lParam);
  });
}

LRESULT TaSelectFolder::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          Close(true);
          return 0;
        case IDCANCEL:
          Close(false);
          return 0;
        case kIdAdd:
          AddFolder();
          return 0;
        case kIdRemove:
          RemoveSelected();
          return 0;
      }
      break;
    case WM_CLOSE:
      // Returning 0 keeps DefWindowProcW() from destroying the window, which the next ShowModal()
      // needs again.
      Close(false);
      return 0;
  }
  LRESULT result = 0;
  if (ui::HandleTitledForm(window_, message, wParam, lParam, kTitleHeight, result)) return result;
  return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace dw::console
