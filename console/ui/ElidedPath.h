// File paths shortened to a width for labels.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace dw::ui {

// path shortened with a "...\" elision so that it fits width pixels in the font selected into dc:
// the drive (or server share) is kept with as many trailing folders as fit ("C:\...\Folder\a.exe"),
// then the file name alone ("...\a.exe"), and a file name that does not fit either is cut at its
// end ("...\verylongna..."). A path that fits is returned unchanged.
std::wstring ElidePath(HDC dc, std::wstring_view path, int width);

}  // namespace dw::ui
