// Skin pictures from "skin.ini" with the built-in resources as fallback.
#include "Skin.h"

#include <algorithm>
#include <iterator>

#include "IniFile.h"
#include "KitResources.h"
#include "Picture.h"

namespace dw::ui {
namespace {

// Finds each picture first through the skin file and then, where one exists, in the program's
// resources. The constructor settles the folder and the skin file and loads the alert header and
// menu pictures at once, while the main header waits for the first call that asks for it or its
// origin. An invalid bitmap is the signal throughout that the skin gave nothing and the fallback
// is due. DrawStretchedHeader works apart from the class, on whatever bitmap it is handed.
constexpr wchar_t kSkinFile[] = L"skin.ini";
constexpr wchar_t kSkinsFolder[] = L"Skins\\";

// A skin names a plain file inside "Skins": no folders, drives, streams or devices, so that the file
// cannot lead the program to read pictures from elsewhere.
bool IsPlainFileName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  return name.find_first_of(L"\\/:") == std::wstring::npos && !IsReservedDeviceName(name);
}

// A picture named by the skin file under key, or an invalid bitmap.
ScopedBitmap SkinPicture(const std::wstring& programFolder, const std::wstring& skinFile, std::wstring_view edition,
                         const wchar_t* key) {
  if (skinFile.empty()) return {};
  const std::wstring name = ReadIniString(skinFile, edition, key, MAX_PATH);
  if (!IsPlainFileName(name)) return {};
  return LoadPictureFile(programFolder + kSkinsFolder + name);
}

}  // namespace

TSkin::TSkin(std::wstring programFolder, std::wstring_view edition)
    : programFolder_(std::move(programFolder)), edition_(edition) {
  // Paths below are built by plain joining, so the folder has to end in a backslash: "C:\App"
  // gives "C:\App\Skins\a.bmp" only with it.
  if (!programFolder_.empty() && programFolder_.back() != L'\\') programFolder_ += L'\\';
  const std::wstring ini = programFolder_ + kSkinFile;
  // Left empty, skinFile_ makes every SkinPicture call return at once and keeps refer_ empty.
  if (IsReadableIniFile(ini)) skinFile_ = ini;
  HMODULE module = GetModuleHandleW(nullptr);

  alertHeader_ = SkinPicture(programFolder_, skinFile_, edition_, L"alertheader");
  if (!alertHeader_) alertHeader_ = LoadBitmapResource(module, kAlertHeaderResource);

  // Both tables follow the order of MenuPicture, because Menu() uses the enum value as index into
  // menus_. A new picture needs an entry in each table and a larger menus_.
  static constexpr const wchar_t* kMenuKeys[] = {L"menustatus",        L"menuscanpc", L"menuquarantine",
                                                 L"menuconfiguration", L"menuhelp",   L"menuguardsettings",
                                                 L"menusweepline"};
  static constexpr const wchar_t* kMenuResources[] = {kMenuStatusResource,        kMenuScanPCResource,
                                                      kMenuQuarantineResource,    kMenuConfigurationResource,
                                                      kMenuHelpResource,          nullptr,
                                                      nullptr};
  static_assert(std::size(kMenuKeys) == std::size(kMenuResources));
  for (size_t i = 0; i < std::size(kMenuKeys); ++i) {
    menus_[i] = SkinPicture(programFolder_, skinFile_, edition_, kMenuKeys[i]);
    if (!menus_[i] && kMenuResources[i]) menus_[i] = LoadBitmapResource(module, kMenuResources[i]);
  }
  if (!skinFile_.empty()) refer_ = ReadIniString(skinFile_, L"general", L"refer", 256);
}

TSkin::DecodedHeader TSkin::DecodeHeader() const {
  DecodedHeader header;
  header.picture = SkinPicture(programFolder_, skinFile_, edition_, L"header");
  // Recorded before the fallback below, which would make the picture valid as well.
  header.fromSkin = header.picture.Valid();
  if (!header.picture) header.picture = LoadPictureResource(GetModuleHandleW(nullptr), kHeaderResource);
  return header;
}

const TSkin::DecodedHeader& TSkin::LoadedHeader() const {
  if (!headerLoaded_) {
    header_ = DecodeHeader();
    // Set even when no picture was found, so that a failed decode is not repeated at each call.
    headerLoaded_ = true;
  }
  return header_;
}

HBITMAP TSkin::Header() const { return LoadedHeader().picture.Get(); }

bool TSkin::HeaderFromSkin() const { return LoadedHeader().fromSkin; }

HBITMAP TSkin::Menu(MenuPicture picture) const {
  const auto index = static_cast<size_t>(picture);
  return index < std::size(menus_) ? menus_[index].Get() : nullptr;
}

void DrawStretchedHeader(HDC dc, HBITMAP header, const RECT& area) {
  const SIZE size = BitmapSize(header);
  if (size.cx <= 0) return;
  ScopedMemoryDc source(CreateCompatibleDC(dc));
  if (!source) return;
  // Declared after source and so destroyed before it: the selection ends while the device context
  // still exists.
  SelectedObject selected(source.Get(), header);
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  constexpr int kLeftPart = 550, kRightEnd = 800, kStrip = 5;
  if (size.cx < kRightEnd || width < kRightEnd) {
    // A picture or window too narrow for the three parts is drawn as it is.
    BitBlt(dc, area.left, area.top, width, height, source.Get(), 0, 0, SRCCOPY);
    return;
  }
  const int rightPart = kRightEnd - kLeftPart;
  BitBlt(dc, area.left, area.top, kLeftPart, height, source.Get(), 0, 0, SRCCOPY);
  // The last strip is cut to fit: at width 1003 the middle runs from 550 to 753, which takes 40
  // strips of 5 pixels and one of 3. At width 800 the loop does not run.
  for (int x = kLeftPart; x < width - rightPart; x += kStrip) {
    const int strip = std::min(kStrip, width - rightPart - x);
    BitBlt(dc, area.left + x, area.top, strip, height, source.Get(), kLeftPart, 0, SRCCOPY);
  }
  BitBlt(dc, area.right - rightPart, area.top, rightPart, height, source.Get(), kLeftPart, 0, SRCCOPY);
}

}  // namespace dw::ui
