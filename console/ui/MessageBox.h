// TaMessageBox: the suite's own message box (window class "TaMessageBox"), a borderless rounded
// form with a title strip, the text, and "Yes"/"No" or "OK" buttons. Its texts come from the
// language section "MessageBox" of the program folder's language file.
#pragma once

#include <windows.h>

#include <string_view>

namespace dw::ui {

inline constexpr wchar_t kMessageBoxClass[] = L"TaMessageBox";
inline constexpr int kMessageBoxYesNo = 1;

// buttons 1 = "Yes" and "No", anything else "OK". Result 1 Yes, 2 No or OK, 0 closed otherwise.
// A text that is a "msg" key of the section "MessageBox" shows that key's text. The box is modal to
// owner (which may be nullptr) and centred on it, or on the screen when owner is not visible.
// captionLabel is the title bar text; empty gives "Vantrel Free" for the Free edition's program
// and "Vantrel Suite" otherwise. A box without owner gets a taskbar button of its own unless
// hideTaskBarButton is set (an owned box never has one).
int ShowMessageBox(HWND owner, int buttons, std::wstring_view text, std::wstring_view captionLabel = {},
                   bool hideTaskBarButton = true);

}  // namespace dw::ui
