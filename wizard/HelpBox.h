// THelpBox: the help panel at the right of the wizard: a title over a read-only rich text box with
// the kit's mark-up, one title and text per page from the language's "helpBox<n>" keys.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "SRichEdit.h"

namespace dw::wizard {

inline constexpr wchar_t kHelpBoxClass[] = L"THelpBox";
inline constexpr int kHelpBoxMinimumWidth = 50;

class THelpBox {
 public:
  THelpBox(HWND parent, RECT bounds);
  THelpBox(const THelpBox&) = delete;
  THelpBox& operator=(const THelpBox&) = delete;

  HWND Panel() const { return panel_; }
  void Show(const std::wstring& title, const std::wstring& markup);
  // Keeps the title and the text box filling the panel after the panel changed its size.
  void Arrange();

 private:
  static LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND panel_ = nullptr;
  HWND title_ = nullptr;
  std::unique_ptr<ui::TSRichEdit> text_;
};

}  // namespace dw::wizard
