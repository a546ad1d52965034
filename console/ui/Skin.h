// The pictures of a program's forms: those named in "skin.ini" (section = the product edition),
// taken from the folder "Skins" of the program folder, else the built-in resources the program
// carries (dw_ui_resources). A missing, unreadable or unsupported picture leaves the built-in one.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "GdiHandles.h"

namespace dw::ui {

// The last two have no built-in picture: Menu() gives nullptr for them unless the skin names one.
enum class MenuPicture { Status, ScanPC, Quarantine, Configuration, Help, GuardSettings, SweepLine };

class TSkin {
 public:
  TSkin(std::wstring programFolder, std::wstring_view edition);

  // Valid while the TSkin lives; nullptr only when neither a skin nor a built-in picture exists.
  // The header, a JPEG decoded through GDI+, is made at its first use: the guard's alert never
  // shows it.
  HBITMAP Header() const;
  HBITMAP AlertHeader() const { return alertHeader_.Get(); }
  HBITMAP Menu(MenuPicture picture) const;
  std::wstring Refer() const { return refer_; }  // section "general", key "refer"

  // True when the header came from the skin folder rather than the built-in resource.
  bool HeaderFromSkin() const;

 private:
  struct DecodedHeader {
    ScopedBitmap picture;
    bool fromSkin = false;
  };
  DecodedHeader DecodeHeader() const;
  const DecodedHeader& LoadedHeader() const;

  std::wstring programFolder_;
  std::wstring skinFile_;  // empty without a readable "skin.ini"
  std::wstring edition_;
  mutable DecodedHeader header_;
  mutable bool headerLoaded_ = false;
  ScopedBitmap alertHeader_;
  ScopedBitmap menus_[7];
  std::wstring refer_;
};

// Draws the console's header into area: the picture's first 550 pixels at the left, its pixels
// 550 to 800 at the right end, and its 5-pixel strip at 550 repeated in between.
void DrawStretchedHeader(HDC dc, HBITMAP header, const RECT& area);

}  // namespace dw::ui
