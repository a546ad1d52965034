// TSRichEdit: a read-only rich-text box for the kit's mark-up ("[eol]" line breaks and
// "[url=...]...[/url]" links, underlined in colour 12676627). Over a link the cursor becomes the
// hand cursor "HANDRICH"; a click while it shows opens the link's address with the shell (web and
// mail addresses only).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "RichTextMarkup.h"

namespace dw::ui {

inline constexpr COLORREF kLinkColour = 12676627;

// Loads the system's rich edit library (class MSFTEDIT_CLASS) once; false when it is missing.
bool RichEditLoaded();

class TSRichEdit {
 public:
  struct Link {
    std::wstring address;
    LONG start = 0;  // character positions as the control counts them (a line break is one)
    LONG length = 0;
  };

  // Creates the control as a child of parent; it is destroyed with this object. scrollStyle is
  // WS_VSCROLL for a box with a scroll bar, 0 for one sized to its text.
  TSRichEdit(HWND parent, int id, const RECT& bounds, DWORD scrollStyle = WS_VSCROLL);
  ~TSRichEdit();
  TSRichEdit(const TSRichEdit&) = delete;
  TSRichEdit& operator=(const TSRichEdit&) = delete;

  HWND Handle() const { return window_; }
  void SetText(std::wstring_view markup);     // replaces the text
  void AppendText(std::wstring_view markup);  // adds the text as new lines
  const std::vector<Link>& Links() const { return links_; }

  // The link whose horizontal span on its line strictly holds the point (client coordinates);
  // -1 when none. This is where the hand cursor shows.
  int LinkUnderPoint(POINT clientPoint) const;
  // The link a click at the point opens: from 6 pixels after the link's left end to 6 pixels after
  // its right end, on its line; -1 when none.
  int LinkClickedAt(POINT clientPoint) const;

 private:
  struct Span {
    LONG line = -1, left = 0, right = 0;
  };
  Span SpanOf(const Link& link) const;
  LONG LineAt(POINT clientPoint) const;
  void Refresh();
  void Open(int link) const;
  static LRESULT CALLBACK Subclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                   DWORD_PTR self);

  HWND window_ = nullptr;
  std::wstring plain_;  // the text shown, with CR LF line breaks
  std::vector<MarkupLink> parsedLinks_;
  std::vector<Link> links_;
  bool handShowing_ = false;
};

}  // namespace dw::ui
