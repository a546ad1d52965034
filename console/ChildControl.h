// Child controls of the console's pages: a real window per control whose text is its caption,
// with the kit's font and a component name through which language files reach it.
#pragma once

#include <windows.h>

#include <string>

namespace dw::console {

struct ControlPlace {
  int x, y, width, height;
};

HWND AddControl(HWND parent, const wchar_t* className, const std::wstring& text, DWORD style, ControlPlace place,
                int id, HFONT font, const wchar_t* componentName);

// The panel window class of the pages: white, passing commands and notifications to its parent.
HWND CreatePanel(HWND parent, ControlPlace place, const wchar_t* componentName);

std::wstring WindowText(HWND window);

}  // namespace dw::console
