// The rules list's image list; see SmallImageList.h.
#include "SmallImageList.h"

#include "BindProc.h"
#include "CommonControls.h"

namespace dw::console {

namespace {

// Keeps a list of 16 x 16 icons through common controls functions looked up at run time. Entries()
// looks them up once, on first use, and the methods test the pointer they need, so without the
// library adding gives -1 and clearing and drawing do nothing.
struct ImageListEntries {
  HIMAGELIST(WINAPI* create)(int, int, UINT, int, int) = nullptr;
  BOOL(WINAPI* destroy)(HIMAGELIST) = nullptr;
  int(WINAPI* replaceIcon)(HIMAGELIST, int, HICON) = nullptr;
  BOOL(WINAPI* remove)(HIMAGELIST, int) = nullptr;
  BOOL(WINAPI* draw)(HIMAGELIST, int, HDC, int, int, UINT) = nullptr;
};

const ImageListEntries& Entries() {
  static const ImageListEntries entries = [] {
    ImageListEntries found;
    // This empty result is kept too; the library is not tried again.
    if (!ui::LoadCommonControls()) return found;
    const HMODULE library = GetModuleHandleW(L"comctl32.dll");
    found.create = BindProc<decltype(found.create)>(library, "ImageList_Create");
    found.destroy = BindProc<decltype(found.destroy)>(library, "ImageList_Destroy");
    found.replaceIcon = BindProc<decltype(found.replaceIcon)>(library, "ImageList_ReplaceIcon");
    found.remove = BindProc<decltype(found.remove)>(library, "ImageList_Remove");
    found.draw = BindProc<decltype(found.draw)>(library, "ImageList_Draw");
    return found;
  }();
  return entries;
}

}  // namespace

TSmallImageList::TSmallImageList() {
  // Starts with room for 8 icons and grows by 8; the mask marks the pixels that ILD_TRANSPARENT
  // leaves undrawn.
  if (Entries().create) list_ = Entries().create(16, 16, ILC_COLOR32 | ILC_MASK, 8, 8);
}

TSmallImageList::~TSmallImageList() {
  if (list_ && Entries().destroy) Entries().destroy(list_);
}

int TSmallImageList::Add(HICON icon) {
  if (!list_ || !icon || !Entries().replaceIcon) return -1;
  return Entries().replaceIcon(list_, -1, icon);  // -1 appends; the list keeps a copy
}

void TSmallImageList::Clear() {
  // Index -1 removes every icon but keeps the list itself, so Get() stays valid.
  if (list_ && Entries().remove) Entries().remove(list_, -1);
}

void TSmallImageList::Draw(int index, HDC dc, int x, int y) const {
  if (list_ && index >= 0 && Entries().draw) Entries().draw(list_, index, dc, x, y, ILD_TRANSPARENT);
}

}  // namespace dw::console
