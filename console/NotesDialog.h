// TAdditionalNotesForm: the note, name and e-mail address sent with suspect files.
#pragma once

#include <windows.h>

#include "Language.h"

namespace dw::console {

inline constexpr wchar_t kNotesDialogClass[] = L"TAdditionalNotesForm";

// Modal to owner. "Send now" stores the setting Submit when both the name and the e-mail address
// are given (the earlier stored fields serve otherwise) and answers true; "Cancel", the close
// command or Escape answer false.
bool ShowNotesDialog(HWND owner, ui::TLanguage& language);

}  // namespace dw::console
