// Parsing of "[eol]" and "[url=...]...[/url]" mark-up.
#include "RichTextMarkup.h"

#include <cwctype>

namespace dw::ui {
namespace {

constexpr std::wstring_view kEol = L"[eol]";
constexpr std::wstring_view kUrl = L"[url";
constexpr std::wstring_view kUrlEnd = L"[/url]";

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  }
  return true;
}

std::wstring_view Trim(std::wstring_view text) {
  while (!text.empty() && std::iswspace(text.front())) text.remove_prefix(1);
  while (!text.empty() && std::iswspace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// Line breaks are replaced first, so link positions already count CR LF. Links are then replaced
// from left to right, which leaves earlier positions valid. "See [url=X]here[/url]!" becomes "See
// here!" with a link at start 4, length 4.
PlainText ParseMarkup(std::wstring_view markup) {
  PlainText result;
  std::wstring& text = result.text;
  text.reserve(markup.size());
  for (size_t at = 0; at < markup.size();) {
    if (markup.substr(at, kEol.size()) == kEol) {
      text += L"\r\n";
      at += kEol.size();
    } else {
      text += markup[at++];
    }
  }

  size_t from = 0;
  while (result.links.size() < kMaxLinksPerText) {
    const size_t open = text.find(kUrl, from);
    if (open == std::wstring::npos) break;
    size_t equals = open + kUrl.size();
    while (equals < text.size() && text[equals] == L' ') ++equals;
    if (equals >= text.size() || text[equals] != L'=') break;
    const size_t close = text.find(L']', equals);
    if (close == std::wstring::npos) break;
    const size_t end = text.find(kUrlEnd, close + 1);
    if (end == std::wstring::npos) break;
    MarkupLink link;
    // The address is copied out before text.replace below, which would invalidate a view into
    // text.
    link.address = std::wstring(Trim(std::wstring_view(text).substr(equals + 1, close - equals - 1)));
    const std::wstring shown = text.substr(close + 1, end - close - 1);
    link.start = open;
    link.length = shown.size();
    text.replace(open, end + kUrlEnd.size() - open, shown);
    result.links.push_back(std::move(link));
    // The search goes on after the shown text, so mark-up inside a link's text is not parsed.
    from = open + shown.size();
  }
  return result;
}

// Only the beginning is compared, ignoring case. A leading space would fail the test; ParseMarkup
// has trimmed the addresses it returns.
bool IsOpenableAddress(std::wstring_view address) {
  return StartsWithNoCase(address, L"http://") || StartsWithNoCase(address, L"https://") ||
         StartsWithNoCase(address, L"mailto:") || StartsWithNoCase(address, L"www.");
}

}  // namespace dw::ui
