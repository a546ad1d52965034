// Skin pictures from "skin.ini" with the built-in resources as fallback.
#include "Skin.h"

#include <algorithm>
#include <iterator>

#include "IniFile.h"
#include "KitResources.h"
#include "Picture.h"

namespace dw::ui {
namespace {

constexpr wchar_t kSkinFile[] = L"skin.ini";
constexpr wchar_t kSkinsFolder[] = L"Skins\\";

// A skin names a plain file inside "Skins": no folders, drives, streams or devices, so that the file
// cannot lead the program to read pictures from elsewhere.
bool IsPlainFileName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  return name.find_first_of(L"\\/:") == std::wstring::npos && !IsReservedDeviceName(name);
}

}  // namespace

TSkin::TSkin(std::wstring programFolder, std::wstring_view edition) {
  if (!programFolder.empty() && programFolder.back() != L'\\') programFolder += L'\\';
  const std::wstring ini = programFolder + kSkinFile;
  const bool hasSkin = IsReadableIniFile(ini);
  auto fromSkin = [&](const wchar_t* key) -> ScopedBitmap {
    if (!hasSkin) return {};
    const std::wstring name = ReadIniString(ini, edition, key, MAX_PATH);
    if (!IsPlainFileName(name)) return {};
    return LoadPictureFile(programFolder + kSkinsFolder + name);
  };
  HMODULE module = GetModuleHandleW(nullptr);

  header_ = fromSkin(L"header");
  headerFromSkin_ = header_.Valid();
  if (!header_) header_ = LoadPictureResource(module, kHeaderResource);
  alertHeader_ = fromSkin(L"alertheader");
  if (!alertHeader_) alertHeader_ = LoadBitmapResource(module, kAlertHeaderResource);

  static constexpr const wchar_t* kMenuKeys[] = {L"menustatus",        L"menuscanpc", L"menuquarantine",
                                                 L"menuconfiguration", L"menuhelp",   L"menuguardsettings",
                                                 L"menusweepline"};
  static constexpr const wchar_t* kMenuResources[] = {kMenuStatusResource,        kMenuScanPCResource,
                                                      kMenuQuarantineResource,    kMenuConfigurationResource,
                                                      kMenuHelpResource,          nullptr,
                                                      nullptr};
  static_assert(std::size(kMenuKeys) == std::size(kMenuResources));
  for (size_t i = 0; i < std::size(kMenuKeys); ++i) {
    menus_[i] = fromSkin(kMenuKeys[i]);
    if (!menus_[i] && kMenuResources[i]) menus_[i] = LoadBitmapResource(module, kMenuResources[i]);
  }
  if (hasSkin) refer_ = ReadIniString(ini, L"general", L"refer", 256);
}

HBITMAP TSkin::Menu(MenuPicture picture) const {
  const auto index = static_cast<size_t>(picture);
  return index < std::size(menus_) ? menus_[index].Get() : nullptr;
}

void DrawStretchedHeader(HDC dc, HBITMAP header, const RECT& area) {
  const SIZE size = BitmapSize(header);
  if (size.cx <= 0) return;
  ScopedMemoryDc source(CreateCompatibleDC(dc));
  if (!source) return;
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
  for (int x = kLeftPart; x < width - rightPart; x += kStrip) {
    const int strip = std::min(kStrip, width - rightPart - x);
    BitBlt(dc, area.left + x, area.top, strip, height, source.Get(), kLeftPart, 0, SRCCOPY);
  }
  BitBlt(dc, area.right - rightPart, area.top, rightPart, height, source.Get(), kLeftPart, 0, SRCCOPY);
}

}  // namespace dw::ui
