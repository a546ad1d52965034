// TInfoBox: the sliding notice at the taskbar (window class "TInfoBox"). A borderless, always-on-top
// window 250 pixels wide with a title strip, a message in the kit's mark-up (its links open with
// the shell) and up to two tag links. It slides in beside the taskbar and slides out when its close
// button or a tag link is pressed or its time-out passes.
//
// Lives on the thread that shows it, which must run a message loop.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace dw::ui {

inline constexpr wchar_t kInfoBoxClass[] = L"TInfoBox";
inline constexpr int kInfoBoxWidth = 250;
inline constexpr COLORREF kInfoBoxBackground = 15203838;
inline constexpr COLORREF kInfoBoxBorder = 10659234;

class TSRichEdit;

class TInfoBox {
 public:
  TInfoBox();
  ~TInfoBox();
  TInfoBox(const TInfoBox&) = delete;
  TInfoBox& operator=(const TInfoBox&) = delete;

  std::wstring Title;
  std::wstring Message;
  int Speed = 15;  // pixels per step; 15 when 0 or less
  std::wstring LeftTag;   // link texts; a tag is hidden when empty
  std::wstring RightTag;
  int TimeOut = 0;  // seconds until it slides out; 0 = stays
  bool HideTaskBarButton = true;
  std::function<void()> OnLeftTag;
  std::function<void()> OnRightTag;
  std::function<void()> OnFormClose;  // when it has slid out

  void Show();  // builds the window from the properties and slides it in
  void Hide();  // slides it out
  HWND Handle() const { return window_; }
  // True from Show until it has slid out.
  bool Showing() const { return showing_; }

 private:
  enum class Edge { Bottom, Top, Left, Right };
  void Build();
  void Place(int offset);
  void Step();
  void StartSlide(bool in);
  void Finish();
  void Tag(bool left);
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  std::unique_ptr<TSRichEdit> message_;
  RECT final_{};
  Edge edge_ = Edge::Bottom;
  int offset_ = 0;        // pixels still hidden towards the taskbar
  bool slidingIn_ = false;
  bool slidingOut_ = false;
  bool showing_ = false;
};

}  // namespace dw::ui
