// Picture decoding through the flat GDI+ interface, loaded on first use.
#include "Picture.h"

#include <objidl.h>
#include <shlwapi.h>
// The flat GDI+ declarations; the C++ wrapper classes are not used.
#include <gdiplus.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace dw::ui {
namespace {

namespace gp = Gdiplus;

// GDI+ is loaded when the first JPEG comes, not when a program starts: it brings the COM library
// with it, which under Wine costs an idle 32-bit program about a megabyte (it cannot sit at its own
// address there), and most programs of the suite show only the built-in pictures. Once loaded and
// started it stays up for the life of the process: shutting it down while another thread or a
// static destructor still decodes would be worse than keeping its few resources.
struct GdiplusEntries {
  // Taking the pointer types from the GDI+ header's own declarations keeps the calling convention
  // and parameters of each call in step with the library.
  decltype(&gp::GdiplusStartup) startup = nullptr;
  decltype(&gp::DllExports::GdipCreateBitmapFromStream) createFromStream = nullptr;
  decltype(&gp::DllExports::GdipGetImageWidth) width = nullptr;
  decltype(&gp::DllExports::GdipGetImageHeight) height = nullptr;
  decltype(&gp::DllExports::GdipBitmapLockBits) lockBits = nullptr;
  decltype(&gp::DllExports::GdipBitmapUnlockBits) unlockBits = nullptr;
  decltype(&gp::DllExports::GdipDisposeImage) dispose = nullptr;
};

// Stores null in function when the library lacks the name. The result lets a chain of && stop at
// the first missing entry.
template <typename Function>
bool Resolve(HMODULE library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  return function != nullptr;
}

// The entries once GDI+ runs; null when it is missing or would not start.
const GdiplusEntries* Gdiplus() {
  // call_once makes concurrent first callers wait until loading has ended, so entries and ready
  // can be read afterwards without a lock. A failed attempt is final: later calls return null
  // without trying again.
  static std::once_flag once;
  static GdiplusEntries entries;
  static bool ready = false;
  std::call_once(once, [] {
    const HMODULE library = LoadLibraryW(L"gdiplus.dll");
    if (library == nullptr) return;
    const bool found = Resolve(library, "GdiplusStartup", entries.startup) &&
                       Resolve(library, "GdipCreateBitmapFromStream", entries.createFromStream) &&
                       Resolve(library, "GdipGetImageWidth", entries.width) &&
                       Resolve(library, "GdipGetImageHeight", entries.height) &&
                       Resolve(library, "GdipBitmapLockBits", entries.lockBits) &&
                       Resolve(library, "GdipBitmapUnlockBits", entries.unlockBits) &&
                       Resolve(library, "GdipDisposeImage", entries.dispose);
    // One missing entry rules out the whole table. ready stays false, so callers never get a
    // partly filled one.
    if (!found) return;
    gp::GdiplusStartupInput input{};
    input.GdiplusVersion = 1;
    // The token is needed only for shutting GDI+ down, which is never done, so it is dropped here.
    ULONG_PTR token = 0;
    ready = entries.startup(&token, &input, nullptr) == gp::Ok;
  });
  return ready ? &entries : nullptr;
}

struct StreamTraits {
  using Type = IStream*;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type p) { return p != nullptr; }
  static void Close(Type p) { p->Release(); }
};
struct GdipBitmapTraits {
  using Type = gp::GpBitmap*;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type p) { return p != nullptr; }
  static void Close(Type p) { Gdiplus()->dispose(p); }  // only GDI+ makes them
};
using ScopedStream = UniqueResource<StreamTraits>;
using ScopedGdipBitmap = UniqueResource<GdipBitmapTraits>;

// JPEG numbers have the high byte first: 02 80 gives 2 * 256 + 128 = 640.
uint16_t BigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
// Bitmap headers have the low byte first: 80 02 00 00 gives 640. The top byte is widened to
// unsigned before its shift, since a byte of 80 or more would otherwise be shifted into the sign
// bit of an int.
int32_t LittleEndian32(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// Both limits must hold: 4096 x 1024 is exactly 4194304 pixels and passes, while 4096 x 1025 has
// allowed sides but too many pixels. The long long parameters take the decoder's unsigned sizes
// and the headers' signed ones without wrapping.
bool AcceptableSize(long long width, long long height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

// A JPEG is accepted when its frame header declares an acceptable size and the data ends with the
// end-of-image marker (trailing zero padding allowed).
bool PlausibleJpeg(std::span<const uint8_t> bytes) {
  size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] == 0) --end;
  if (end < 4 || bytes[end - 2] != 0xFF || bytes[end - 1] != 0xD9) return false;
  // Segments start after the two-byte start marker, which PictureTypeOf has already matched.
  size_t at = 2;
  // Each round needs four bytes: FF, the marker and its two-byte length.
  while (at + 4 <= end) {
    if (bytes[at] != 0xFF) return false;
    const uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill byte
      // Moves on by one byte only, because the second FF may itself begin the real marker.
      ++at;
      continue;
    }
    const size_t length = BigEndian16(&bytes[at + 2]);
    // The length counts its own two bytes but not the marker, so less than 2 is impossible. The
    // segment must also end inside the data, which keeps the reads below in range.
    if (length < 2 || at + 2 + length > end) return false;
    // C0 to CF are frame headers except C4, C8 and CC, which carry no picture size.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // A length of 7 reaches at + 8, the last byte read for the size. The height comes first, at
      // at + 5, and the width follows at at + 7.
      if (length < 7) return false;
      return AcceptableSize(BigEndian16(&bytes[at + 7]), BigEndian16(&bytes[at + 5]));
    }
    if (marker == 0xDA) return false;  // scan data before any frame header
    at += 2 + length;
  }
  return false;
}

// Width and height are read at offsets 18 and 22, so 26 bytes are the least that can be checked. A
// negative height marks top-down rows and is compared by its absolute value; in long long even the
// lowest 32-bit value can be negated.
bool PlausibleBitmap(std::span<const uint8_t> bytes) {
  if (bytes.size() < 26) return false;
  const long long width = LittleEndian32(&bytes[18]);
  long long height = LittleEndian32(&bytes[22]);
  if (height < 0) height = -height;
  return AcceptableSize(width, height);
}

// On failure the bitmap is empty and *bits is null. Otherwise *bits points into memory that
// belongs to the bitmap and is valid only as long as it lives.
ScopedBitmap CreateDib24(int width, int height, uint8_t** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  ScopedBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
  *bits = static_cast<uint8_t*>(pixels);
  return bitmap;
}

// Turns the bytes into a GDI+ bitmap, locks it as 24-bit pixels and copies these row by row into a
// DIB section of the same size. The size limit on the bytes also keeps the cast to UINT exact.
ScopedBitmap DecodeWithGdiplus(std::span<const uint8_t> bytes) {
  const GdiplusEntries* gdiplus = Gdiplus();
  if (gdiplus == nullptr || bytes.size() > kMaxPictureBytes) return {};
  // GDI+ may read from the stream as long as the image lives. Declared before image, the stream is
  // released after it.
  ScopedStream stream(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
  if (!stream) return {};
  ScopedGdipBitmap image;
  if (gdiplus->createFromStream(stream.Get(), image.Receive()) != gp::Ok || !image) return {};
  UINT width = 0, height = 0;
  // The size is checked again on what GDI+ reports, since that is the size that sets the
  // allocation and the copy below.
  if (gdiplus->width(image.Get(), &width) != gp::Ok ||
      gdiplus->height(image.Get(), &height) != gp::Ok || !AcceptableSize(width, height)) {
    return {};
  }
  gp::Rect area(0, 0, static_cast<INT>(width), static_cast<INT>(height));
  gp::BitmapData data{};
  if (gdiplus->lockBits(image.Get(), &area, gp::ImageLockModeRead, PixelFormat24bppRGB, &data) != gp::Ok) {
    return {};
  }
  uint8_t* target = nullptr;
  ScopedBitmap bitmap = CreateDib24(static_cast<int>(width), static_cast<int>(height), &target);
  if (bitmap && target) {
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    // DIB rows are padded to a multiple of four bytes: a width of 5 has 15 bytes of pixels and a
    // stride of 16. Only rowBytes are copied, so the padding is left alone.
    const size_t targetStride = (rowBytes + 3) & ~size_t{3};
    const auto* source = static_cast<const uint8_t*>(data.Scan0);
    for (UINT row = 0; row < height; ++row) {
      // Stride can be negative when the rows are stored bottom-up. The signed row number keeps the
      // product signed, so that the offset then runs backwards from Scan0.
      std::memcpy(target + row * targetStride, source + static_cast<ptrdiff_t>(row) * data.Stride, rowBytes);
    }
    GdiFlush();
  }
  // Reached with or without a DIB section, so a successful lock is always released before image is
  // disposed of.
  gdiplus->unlockBits(image.Get(), &data);
  return bitmap;
}

}  // namespace

// The length is tested before the bytes are compared, so empty or very short data gives Unknown.
// The fourth JPEG byte counts too: FF D8 FF E1 is Unknown.
PictureType PictureTypeOf(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 4) {
    if (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF && bytes[3] == 0xE0) return PictureType::Jpeg;
    if (std::memcmp(bytes.data(), "GIF8", 4) == 0) return PictureType::Gif;
    if (bytes[0] == 0x89 && std::memcmp(bytes.data() + 1, "PNG", 3) == 0) return PictureType::Png;
  }
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return PictureType::Bitmap;
  return PictureType::Unknown;
}

// GIF and PNG are recognised but not decoded; they give an empty bitmap like unknown data. The
// header check comes first, so GDI+ is not even loaded for a picture that fails it.
ScopedBitmap DecodePicture(std::span<const uint8_t> bytes) {
  switch (PictureTypeOf(bytes)) {
    case PictureType::Jpeg:
      return PlausibleJpeg(bytes) ? DecodeWithGdiplus(bytes) : ScopedBitmap();
    case PictureType::Bitmap:
      return PlausibleBitmap(bytes) ? DecodeWithGdiplus(bytes) : ScopedBitmap();
    default:
      return {};
  }
}

ScopedBitmap LoadPictureFile(const std::wstring& path) {
  ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size{};
  // The size is checked before the buffer is allocated. An empty file is refused here as well.
  if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0 ||
      size.QuadPart > static_cast<LONGLONG>(kMaxPictureBytes)) {
    return {};
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  if (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) return {};
  // A read may deliver less than the size asked for; only the bytes really read are decoded.
  bytes.resize(read);
  return DecodePicture(bytes);
}

// The bytes are used in place in the module's memory and need no freeing. The module has to stay
// loaded during the call only, as the result is a bitmap of its own.
ScopedBitmap LoadPictureResource(HMODULE module, const wchar_t* name) {
  HRSRC found = FindResourceW(module, name, MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const DWORD size = SizeofResource(module, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data || size == 0) return {};
  return DecodePicture(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size));
}

// Size 0, 0 without LR_DEFAULTSIZE means the resource's own size.
ScopedBitmap LoadBitmapResource(HMODULE module, const wchar_t* name) {
  return ScopedBitmap(static_cast<HBITMAP>(LoadImageW(module, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

// Loaded without LR_SHARED, the icon belongs to the caller, so ScopedIcon may destroy it.
ScopedIcon LoadIconResource(HMODULE module, const wchar_t* name, int size) {
  return ScopedIcon(static_cast<HICON>(LoadImageW(module, name, IMAGE_ICON, size, size, 0)));
}

SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP info{};
  if (!bitmap || GetObjectW(bitmap, sizeof(info), &info) == 0) return {0, 0};
  return {info.bmWidth, info.bmHeight < 0 ? -info.bmHeight : info.bmHeight};
}

}  // namespace dw::ui
