// TModalForm: the borderless, rounded dialog of the console (title strip with the form's caption
// label and a close button, footer strip, background brush), shown modally to its owner with its
// own message loop. The proxy dialog and the ruleset form are built on it.
#pragma once

#include <windows.h>

#include <string>

#include "GdiHandles.h"
#include "RoundFrame.h"

namespace dw::console {

struct ModalFormLook {
  const wchar_t* className;
  SIZE clientSize;
  COLORREF backgroundTop;  // vertical gradient of the body; equal colours give a plain body
  COLORREF backgroundBottom;
};

class TModalForm {
 public:
  explicit TModalForm(ModalFormLook look);
  virtual ~TModalForm();
  TModalForm(const TModalForm&) = delete;
  TModalForm& operator=(const TModalForm&) = delete;

  HWND Window() const { return window_; }

 protected:
  // Makes the hidden window with its caption (also the text of its labCaption label), the strips
  // and the close button. False when the window could not be made.
  bool CreateForm(HWND owner, const std::wstring& caption);
  // Shows the form centred on the owner, the owner disabled, until Close; true when closed with OK.
  bool RunModal(HWND owner, HWND firstFocus);
  void Close(bool confirmed);

  // The form's commands (OK and Cancel included); true when handled.
  virtual bool OnCommand(int id, int code) = 0;

  static constexpr int kCaptionHeight = 27;
  static constexpr int kFooterHeight = 32;
  HWND window_ = nullptr;
  HWND caption_ = nullptr;  // labCaption

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT ControlColour(HDC dc, HWND control);
  void Paint();

  ModalFormLook look_;
  ui::ScopedBrush background_;  // the body, as a pattern the controls' backgrounds share
  ui::ScopedBitmap captionStrip_;
  ui::ScopedBrush captionBrush_;  // the title strip behind labCaption
  ui::ScopedBitmap footerStrip_;
  ui::TRoundFrame frame_;
  bool done_ = false;
  bool confirmed_ = false;
  bool destroying_ = false;
};

}  // namespace dw::console
