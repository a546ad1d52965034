// The mark-up of the kit's rich-text boxes: "[eol]" is a line break and
// "[url=" address "]" text "[/url]" a link shown as its text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dw::ui {

inline constexpr size_t kMaxLinksPerText = 20;

struct MarkupLink {
  std::wstring address;
  size_t start = 0;   // in the plain text, counting CR LF as two characters
  size_t length = 0;
};

struct PlainText {
  std::wstring text;
  std::vector<MarkupLink> links;
};

// Every "[eol]" becomes CR LF; then each "[url" followed (after spaces) by "=" becomes its link
// text. Parsing stops at the first "[url" not followed by "=", at a link without its closing
// parts, and after kMaxLinksPerText links; the rest of the text stays as it is.
PlainText ParseMarkup(std::wstring_view markup);

// True for the addresses a link may open: web and mail addresses, not programs or files.
bool IsOpenableAddress(std::wstring_view address);

}  // namespace dw::ui
