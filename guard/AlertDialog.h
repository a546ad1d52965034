// The alert window `TDialogs`: shows the program that tries to dial (or starts and looks like a
// dialer), the diagnosis and an explanation, and lets the user allow or deny it once or always,
// or put it into the quarantine. It is built at the first question and kept, hidden, for the next ones,
// each shown with its own texts; a choice hides it again.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "AlertChoice.h"
#include "Decisions.h"
#include "GdiHandles.h"
#include "Skin.h"

namespace dw::guard {

class TDialogs {
 public:
  explicit TDialogs(const std::wstring& programFolder);
  ~TDialogs();
  TDialogs(const TDialogs&) = delete;
  TDialogs& operator=(const TDialogs&) = delete;

  // Creates the hidden window with its controls in the chosen language and skin; false when it
  // could not.
  bool Build();
  // The language or the skin changed: the window goes (after the open question, if any), and the
  // next question builds it again.
  void Refresh();

  // Shows the question; `chosen` hears the choice (AlertChoice::None for the close button) as soon
  // as it is made, and the window hides again. False when the window could not be shown.
  bool Present(const AlertRequest& request, std::function<void(AlertChoice)> chosen);
  // An open question is answered with AlertChoice::None and the window hides.
  void Cancel() { Finish(AlertChoice::None); }
  // Takes the window down; an open question is answered with AlertChoice::None.
  void Destroy();

  // The window's thread hands its messages here first (keyboard navigation among the controls).
  bool PreTranslate(MSG& message) const { return window_ != nullptr && IsDialogMessageW(window_, &message) != FALSE; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  HWND Add(const wchar_t* className, const std::wstring& text, DWORD style, int x, int y, int width, int height,
           int id, HFONT font, const wchar_t* componentName);
  void CreateControls();
  void ApplyShape();
  void Paint();
  void DrawFileName(const DRAWITEMSTRUCT& item);
  void DrawCloseButton(const DRAWITEMSTRUCT& item);
  LRESULT ColourStatic(HDC dc, HWND control);
  void Choose();
  void Finish(AlertChoice choice);
  void BringToFront();

  const std::wstring programFolder_;
  std::unique_ptr<ui::TSkin> skin_;
  HWND window_ = nullptr;
  HWND fileName_ = nullptr;
  HWND diagnosis_ = nullptr;
  HWND memo_ = nullptr;
  HWND icon_ = nullptr;
  std::array<HWND, 2> headerLabels_{};
  std::array<HWND, 3> sectionLabels_{};
  HWND ok_ = nullptr;
  std::array<HWND, 5> choiceButtons_{};  // in the order of the choices they stand for
  ui::ScopedFont normalFont_;
  ui::ScopedFont boldFont_;
  ui::ScopedFont sectionFont_;
  ui::ScopedFont alertFont_;
  ui::ScopedIcon fileIcon_;
  ui::ScopedBrush bodyBrush_;
  std::wstring path_;  // the whole path, for the file name's tooltip
  std::wstring shownDiagnosis_;
  std::wstring shownMemo_;
  std::function<void(AlertChoice)> chosen_;
  bool asking_ = false;
  bool stale_ = false;
};

}  // namespace dw::guard
