// Event names and the bar-delimited text routines.
#include <gtest/gtest.h>

#include "BehaviorEvents.h"

namespace {

using dw::ListKind;

// A field lies between two bars, and its closing bar stays in the text to open the next one. Each
// call shortens the caller's string, so a caller that still needs the list must pass a copy.
TEST(NextField, WalksABarDelimitedList) {
  std::wstring text = L"|a|b|c|";
  EXPECT_EQ(L"a", dw::NextField(text));
  EXPECT_EQ(L"b", dw::NextField(text));
  EXPECT_EQ(L"c", dw::NextField(text));
  EXPECT_EQ(L"", dw::NextField(text));
  EXPECT_EQ(L"", text);

  // Without a bar there is no field, and the whole text is consumed, so a loop that runs until the
  // text is empty still ends.
  std::wstring unbarred = L"no bars";
  EXPECT_EQ(L"", dw::NextField(unbarred));
  EXPECT_EQ(L"", unbarred);

  std::wstring ruleText = L"SHA|{GUID}|ID_DIALER|";
  EXPECT_EQ(L"{GUID}", dw::NextField(ruleText));  // the second field of a rule text
}

TEST(EventName, NamesTableAndProcessEvents) {
  EXPECT_EQ(L"ID_WORM", dw::EventName(0));
  EXPECT_EQ(L"ID_DIALER", dw::EventName(1));
  EXPECT_EQ(L"ID_REMOTECONTROL", dw::EventName(16));
  EXPECT_EQ(L"ID_NEWPROCESS", dw::EventName(252));
  EXPECT_EQ(L"ID_PARANOID", dw::EventName(254));
  // Named events are 0 to 16 and 252 to 254. The numbers tried here lie just outside those ranges
  // and give an empty name rather than an error.
  for (int unnamed : {-1, 17, 248, 249, 250, 251, 255}) EXPECT_EQ(L"", dw::EventName(unnamed)) << unnamed;
}

struct NamesCase {
  const wchar_t* text;
  ListKind kind;
  const wchar_t* numbers;
};

// A name ending in _BLOCK counts only for the blocked kind and a plain name only for the allowed
// kind. Numbers keep the order of the text, and the result has no outer bars.
TEST(NamesToNumbers, KeepsOnlyNamesOfTheKind) {
  const NamesCase cases[] = {
      {L"", ListKind::Allowed, L""},
      {L"ID_DIALER|ID_STARTUP|ID_NEWPROCESS", ListKind::Allowed, L"1|9|252"},
      {L"|ID_DIALER|ID_STARTUP_BLOCK|", ListKind::Allowed, L"1"},
      {L"|ID_DIALER|ID_STARTUP_BLOCK|", ListKind::Blocked, L"9"},
      {L"|ID_OPENPROCESS_BLOCK|ID_PARANOID_BLOCK|ID_WORM_BLOCK|", ListKind::Blocked, L"253|254|0"},
      // Hash, GUID, flags and markers of a whole rule text are skipped.
      {L"ABCDEF|{11111111-2222-3333-4444-555555555555}|EXCLUDE|ID_HOSTS|ID_PROTECT|ID_UPDATE_SHA1|ID_INSERT|",
       ListKind::Allowed, L"12"},
      // Names compare case-sensitively and must be whole fields.
      {L"|id_dialer|ID_DIALERX|XID_DIALER|", ListKind::Allowed, L""},
      // A list already shown as numbers is handed back from inside its brackets.
      {L"Unknown ID (3|300|7)", ListKind::Allowed, L"3|300|7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.numbers, dw::NamesToNumbers(c.text, c.kind)) << c.text;
  }
}

struct NumbersCase {
  const wchar_t* numbers;
  ListKind kind;
  const wchar_t* names;
};

// Each name is followed by a bar, with none in front. A number without a name is merely skipped,
// so 3|300|252 still yields two names, whereas a field that is not a number discards everything.
TEST(NumbersToNames, NamesEveryKnownNumber) {
  const NumbersCase cases[] = {
      {L"", ListKind::Allowed, L""},
      {L"1|9|252", ListKind::Allowed, L"ID_DIALER|ID_STARTUP|ID_NEWPROCESS|"},
      {L"3|300|252", ListKind::Blocked, L"ID_HIJACKER_BLOCK|ID_NEWPROCESS_BLOCK|"},
      {L"248|249|250|251|255|-1", ListKind::Allowed, L""},
      {L"0|16|253|254", ListKind::Blocked, L"ID_WORM_BLOCK|ID_REMOTECONTROL_BLOCK|ID_OPENPROCESS_BLOCK|ID_PARANOID_BLOCK|"},
      {L"1|x|9", ListKind::Allowed, L""},   // one non-number empties the whole result
      {L"1|9a", ListKind::Allowed, L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.names, dw::NumbersToNames(c.numbers, c.kind)) << c.numbers;
  }
}

TEST(NamesAndNumbers, AreInverseForEveryNamedEvent) {
  // These are all the numbers that have names; an event newly given a name belongs here too.
  for (int event : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 252, 253, 254}) {
    for (ListKind kind : {ListKind::Allowed, ListKind::Blocked}) {
      const std::wstring names = dw::NumbersToNames(std::to_wstring(event), kind);
      EXPECT_EQ(std::to_wstring(event), dw::NamesToNumbers(names, kind)) << names;
    }
  }
}

TEST(NewGuidText, IsBracedUpperCaseAndFresh) {
  const std::wstring first = dw::NewGuidText();
  const std::wstring second = dw::NewGuidText();
  // Stops the test on a wrong length, before the fixed positions below are indexed.
  ASSERT_EQ(38u, first.size());
  EXPECT_EQ(L'{', first.front());
  EXPECT_EQ(L'}', first.back());
  for (size_t dash : {9u, 14u, 19u, 24u}) EXPECT_EQ(L'-', first[dash]);
  for (wchar_t c : first) EXPECT_FALSE(c >= L'a' && c <= L'z') << first;
  EXPECT_NE(first, second);
}

// The whole text must be a number that fits an int: blanks, prefixes and trailing letters are
// refused. 2147483647 is accepted, while one more gives no value instead of wrapping round.
TEST(ParseDecimal, AcceptsOnlyWholeDecimalNumbers) {
  EXPECT_EQ(252, dw::ParseDecimal(L"252"));
  EXPECT_EQ(-7, dw::ParseDecimal(L"-7"));
  EXPECT_EQ(2147483647, dw::ParseDecimal(L"2147483647"));
  for (const wchar_t* bad : {L"", L"-", L"1 ", L" 1", L"0x10", L"2147483648", L"12a"}) {
    EXPECT_FALSE(dw::ParseDecimal(bad).has_value()) << bad;
  }
}

}  // namespace
