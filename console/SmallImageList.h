// TSmallImageList: an owned image list of 16 x 16 icons for a list view (ilstRules). The common
// controls library is bound at run time, as the kit loads it (see CommonControls.h).
#pragma once

#include <windows.h>
#include <commctrl.h>

namespace dw::console {

class TSmallImageList {
 public:
  TSmallImageList();
  ~TSmallImageList();
  TSmallImageList(const TSmallImageList&) = delete;
  TSmallImageList& operator=(const TSmallImageList&) = delete;

  HIMAGELIST Get() const { return list_; }
  // The icon's index, or -1 when there is none or it could not be added (the caller keeps the icon).
  int Add(HICON icon);
  void Clear();
  void Draw(int index, HDC dc, int x, int y) const;

 private:
  HIMAGELIST list_ = nullptr;
};

}  // namespace dw::console
