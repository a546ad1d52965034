// The wizard's update options page: the four update options of the console's Preferences and the
// button to the proxy dialog. The options are stored ("Download") when the update starts.
#pragma once

#include <windows.h>

#include "ChildControl.h"
#include "ConsoleValues.h"
#include "Language.h"

namespace dw::wizard {

// Stored at the first start: the request may carry the names of dialers found earlier.
inline constexpr wchar_t kFirstStartDownload[] = L"|ID_LANGUAGES|ID_HELP|ID_SUBMITNAMES|";

class TUpdateOptionsPage {
 public:
  TUpdateOptionsPage(HWND parent, console::ControlPlace place, ui::TLanguage& language);

  HWND Panel() const { return panel_; }
  // Reads "Download" into the boxes; an empty value is stored in its first-start form and the
  // boxes keep their designed states.
  void Fill();
  // "Download" from the four boxes.
  void Store() const;
  bool OnCommand(int id, int code);

 private:
  HWND panel_ = nullptr;
  ui::TLanguage& language_;
  HWND boxes_[4] = {};  // languages, help, betas, submission
};

}  // namespace dw::wizard
