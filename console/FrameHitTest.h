// Where a point of the console's borderless window lies for the window manager: the caption strip
// that drags it, the sizing borders and corners, or the client area.
#pragma once

#include <windows.h>

namespace dw::console {

// clientPoint relative to the window's top-left corner; size the window's size. A point 2 to 18
// pixels below the top edge, right of the left edge, is caption. Unless maximised: points within 2
// pixels of an edge are sizing borders, within 4 pixels of a top corner and 3 pixels of a bottom
// corner sizing corners. Everything else is HTCLIENT.
LRESULT FrameHitTest(POINT clientPoint, SIZE size, bool maximised);

// The same for WM_NCHITTEST of a borderless main window (lParam: the point on the screen).
LRESULT FrameHitTestMessage(HWND window, LPARAM screenPoint);

}  // namespace dw::console
