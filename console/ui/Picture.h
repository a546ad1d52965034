// Pictures from files and resources: the type told by the first bytes, JPEG and bitmap pictures
// decoded by GDI+ into 24-bit DIB sections.
//
// Picture data is outside input: files larger than kMaxPictureBytes are not read, the picture's
// declared size is checked before anything is decoded, and a JPEG must carry its end marker (a cut
// file is refused instead of being shown half grey). Every failure gives an empty bitmap.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

#include "GdiHandles.h"

namespace dw::ui {

inline constexpr size_t kMaxPictureBytes = 8 * 1024 * 1024;
inline constexpr int kMaxPictureSide = 4096;
inline constexpr long long kMaxPicturePixels = 4ll * 1024 * 1024;

enum class PictureType { Unknown, Jpeg, Gif, Png, Bitmap };

// FF D8 FF E0 = JPEG, "GIF8" = GIF, 89 "PNG" = PNG, "BM" = bitmap.
PictureType PictureTypeOf(std::span<const uint8_t> bytes);

// A 24-bit DIB section of a JPEG or bitmap picture; empty for any other type or a broken picture.
ScopedBitmap DecodePicture(std::span<const uint8_t> bytes);
// The same from a file of at most kMaxPictureBytes.
ScopedBitmap LoadPictureFile(const std::wstring& path);
// The same from a raw-data resource of a module (the built-in JPEG pictures).
ScopedBitmap LoadPictureResource(HMODULE module, const wchar_t* name);
// A bitmap resource as a DIB section.
ScopedBitmap LoadBitmapResource(HMODULE module, const wchar_t* name);

// An icon resource of the running program at the given size (the tray icon "TRAYICON" at 16, the
// program icon "MAINICON").
ScopedIcon LoadIconResource(HMODULE module, const wchar_t* name, int size);

// Width and height of a bitmap; {0, 0} when it is not one.
SIZE BitmapSize(HBITMAP bitmap);

}  // namespace dw::ui
