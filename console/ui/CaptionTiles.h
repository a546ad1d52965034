// Title and footer strips of the kit's dialogs: the "CaptionExtension" and "FooterExtension"
// pictures doubled in width until they reach the form's width, then cut to the form width - 2.
#pragma once

#include <windows.h>

#include "GdiHandles.h"

namespace dw::ui {

enum class Strip { Caption, Footer };

// The strip for a form of formWidth pixels; empty when the picture is missing.
ScopedBitmap MakeStrip(HBITMAP tile, int formWidth);
ScopedBitmap MakeStrip(Strip strip, int formWidth);

// Draws a strip made by MakeStrip at (x, y).
void DrawStrip(HDC dc, HBITMAP strip, int x, int y);

}  // namespace dw::ui
