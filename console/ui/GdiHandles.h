// RAII owners for the GDI and user objects of the window kit (bitmaps, fonts, brushes, regions,
// memory device contexts, icons), on the project's UniqueResource.
#pragma once

#include <windows.h>

#include "Handle.h"

namespace dw::ui {

template <typename T>
struct GdiObjectTraits {
  using Type = T;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr; }
  static void Close(Type h) { DeleteObject(h); }
};

struct MemoryDcTraits {
  using Type = HDC;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr; }
  static void Close(Type h) { DeleteDC(h); }
};

struct IconTraits {
  using Type = HICON;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr; }
  static void Close(Type h) { DestroyIcon(h); }
};

struct WindowTraits {
  using Type = HWND;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr; }
  static void Close(Type h) { DestroyWindow(h); }
};

using ScopedBitmap = UniqueResource<GdiObjectTraits<HBITMAP>>;
using ScopedFont = UniqueResource<GdiObjectTraits<HFONT>>;
using ScopedBrush = UniqueResource<GdiObjectTraits<HBRUSH>>;
using ScopedRegion = UniqueResource<GdiObjectTraits<HRGN>>;
using ScopedPen = UniqueResource<GdiObjectTraits<HPEN>>;
using ScopedMemoryDc = UniqueResource<MemoryDcTraits>;
using ScopedIcon = UniqueResource<IconTraits>;
// A window destroyed with its owner object (only from the thread that created it).
using ScopedWindow = UniqueResource<WindowTraits>;

// Selects an object into a device context for one scope and puts the previous one back.
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(object ? SelectObject(dc, object) : nullptr) {}
  ~SelectedObject() {
    if (previous_) SelectObject(dc_, previous_);
  }
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// The window's device context from GetDC, released at the end of the scope.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDc() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC Get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

}  // namespace dw::ui
