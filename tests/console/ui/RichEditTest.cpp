// TSRichEdit and its mark-up: "[eol]" line breaks, "[url=...]...[/url]" links shown as underlined
// text in the link colour, parsing that stops at a "[url" without "=", and the hand-cursor spans.
#include "SRichEdit.h"

#include <gtest/gtest.h>
#include <richedit.h>

#include "GdiHandles.h"

namespace {

using dw::ui::ParseMarkup;
using dw::ui::TSRichEdit;

std::wstring LineText(HWND edit, int line) {
  wchar_t buffer[256] = {};
  buffer[0] = 255;  // EM_GETLINE takes the buffer's size in its first character
  const LRESULT length = SendMessageW(edit, EM_GETLINE, line, reinterpret_cast<LPARAM>(buffer));
  // EM_GETLINE adds no terminating null, so the text is built from the returned length. A line
  // break at the end is then trimmed, which lets callers compare the visible text alone.
  std::wstring text(buffer, static_cast<size_t>(length));
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
  return text;
}

// Reads the format of the single character at position, so the answer cannot mix two formats. It
// moves the control's selection to that character and leaves it there.
CHARFORMAT2W FormatAt(HWND edit, LONG position) {
  CHARRANGE range{position, position + 1};
  SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  CHARFORMAT2W format{};
  format.cbSize = sizeof(format);
  SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  return format;
}

}  // namespace

TEST(Markup, ParsingStopsAtAUrlWithoutEquals) {
  struct Case {
    const wchar_t* markup;
    const wchar_t* text;
    size_t links;
  };
  // In the fourth case the first link is taken, then "[url]" has no "=" and parsing ends: the
  // well-formed link after it stays as literal text, so the count is 1. The last two cases lack
  // the closing tag or the bracket, and their mark-up is shown unchanged.
  const Case cases[] = {
      {L"a[eol]b[eol]", L"a\r\nb\r\n", 0},
      {L"See [url = http://a.example/ ]here[/url].", L"See here.", 1},
      {L"[url x] then [url=http://a.example/]a[/url]", L"[url x] then [url=http://a.example/]a[/url]", 0},
      {L"[url=http://a.example/]a[/url] [url]b [url=http://b.example/]b[/url]",
       L"a [url]b [url=http://b.example/]b[/url]", 1},
      {L"[url=http://a.example/]no end", L"[url=http://a.example/]no end", 0},
      {L"[url=http://a.example/", L"[url=http://a.example/", 0},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseMarkup(c.markup);
    EXPECT_EQ(parsed.text, c.text) << c.markup;
    EXPECT_EQ(parsed.links.size(), c.links) << c.markup;
  }
  const auto spaced = ParseMarkup(L"See [url = http://a.example/ ]here[/url].");
  ASSERT_EQ(spaced.links.size(), 1u);
  EXPECT_EQ(spaced.links[0].address, L"http://a.example/");
  // Positions count the shown text, not the mark-up: "See " takes indexes 0 to 3, so "here" starts
  // at 4. The blanks around the address are dropped.
  EXPECT_EQ(spaced.links[0].start, 4u);
  EXPECT_EQ(spaced.links[0].length, 4u);
}

TEST(Markup, AtMostTwentyLinksPerText) {
  std::wstring markup;
  for (int i = 0; i < 25; ++i) markup += L"[url=http://x.example/" + std::to_wstring(i) + L"]L" + std::to_wstring(i) + L"[/url] ";
  const auto parsed = ParseMarkup(markup);
  // Links 0 to 19 are taken; from number 20 on the tags stay in the text as written.
  EXPECT_EQ(parsed.links.size(), 20u);
  EXPECT_EQ(parsed.links[19].address, L"http://x.example/19");
  EXPECT_NE(parsed.text.find(L"[url=http://x.example/20]"), std::wstring::npos);
}

TEST(Markup, OnlyWebAndMailAddressesOpen) {
  EXPECT_TRUE(dw::ui::IsOpenableAddress(L"https://www.example.com/help"));
  // The scheme is matched without regard to case.
  EXPECT_TRUE(dw::ui::IsOpenableAddress(L"HTTP://example.com"));
  EXPECT_TRUE(dw::ui::IsOpenableAddress(L"mailto:support@example.com"));
  EXPECT_FALSE(dw::ui::IsOpenableAddress(L"C:\\Windows\\System32\\cmd.exe"));
  EXPECT_FALSE(dw::ui::IsOpenableAddress(L"file:///C:/x.exe"));
  // An address without a scheme is refused, so a bare program name cannot be started.
  EXPECT_FALSE(dw::ui::IsOpenableAddress(L"calc"));
}

TEST(SRichEdit, LineThenLinkShowsTwoLinesTheSecondOnlyTheUnderlinedLinkText) {
  dw::ui::ScopedWindow parent(CreateWindowExW(0, L"STATIC", L"Rich", WS_POPUP | WS_VISIBLE, 50, 50, 420, 200,
                                              nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(parent);
  TSRichEdit box(parent.Get(), 1, RECT{10, 10, 410, 190});
  ASSERT_NE(box.Handle(), nullptr);
  box.SetText(L"Your protection is up to date.[eol][url=http://www.example.com/news]Read the news[/url]");

  HWND edit = box.Handle();
  EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 2);
  EXPECT_EQ(LineText(edit, 0), L"Your protection is up to date.");
  EXPECT_EQ(LineText(edit, 1), L"Read the news");
  ASSERT_EQ(box.Links().size(), 1u);
  const TSRichEdit::Link& link = box.Links()[0];
  EXPECT_EQ(link.address, L"http://www.example.com/news");
  // Link positions are the control's own. Rich Edit counts a line break as one character where
  // ParseMarkup writes two, so the link after the 30-character first line starts at 31, not 32.
  EXPECT_EQ(link.start, static_cast<LONG>(SendMessageW(edit, EM_LINEINDEX, 1, 0)));
  EXPECT_EQ(link.length, 13);

  const CHARFORMAT2W linkFormat = FormatAt(edit, link.start + 2);
  EXPECT_TRUE(linkFormat.dwEffects & CFE_UNDERLINE);
  EXPECT_EQ(linkFormat.crTextColor, dw::ui::kLinkColour);
  const CHARFORMAT2W plainFormat = FormatAt(edit, 2);
  EXPECT_FALSE(plainFormat.dwEffects & CFE_UNDERLINE);

  // The hand cursor shows strictly inside the link's span on its line, nowhere on the first line.
  POINTL start{}, end{};
  // Rich Edit takes the POINTL in wParam and the character index in lParam, unlike the plain edit
  // control. The point is the character's top left corner in client coordinates.
  SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&start), link.start);
  SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&end), link.start + 5);
  // Three pixels below the top of the characters, so the point lies within the line and not on its
  // edge.
  const LONG y = start.y + 3;
  EXPECT_EQ(box.LinkUnderPoint(POINT{end.x, y}), 0);
  EXPECT_EQ(box.LinkUnderPoint(POINT{start.x, y}), -1);
  POINTL firstLine{};
  SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&firstLine), 5);
  // The same x on the first line gives no link, so the line must be checked as well as the
  // horizontal span.
  EXPECT_EQ(box.LinkUnderPoint(POINT{end.x, firstLine.y + 3}), -1);
  EXPECT_EQ(box.LinkClickedAt(POINT{start.x + 3, y}), -1);  // clicks count from 6 pixels in
  EXPECT_EQ(box.LinkClickedAt(POINT{start.x + 7, y}), 0);

  // The appended text starts on a line of its own though the first text had no final break. The
  // earlier link stays at index 0, and the new one starts after the 7 characters of "Second ".
  box.AppendText(L"Second [url=https://www.example.com/help]help[/url]");
  EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 3);
  ASSERT_EQ(box.Links().size(), 2u);
  EXPECT_EQ(box.Links()[1].start, static_cast<LONG>(SendMessageW(edit, EM_LINEINDEX, 2, 0)) + 7);
  EXPECT_EQ(LineText(edit, 2), L"Second help");
}
