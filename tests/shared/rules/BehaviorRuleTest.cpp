// The behaviour rule in memory: parsing, text form, list setters and decisions.
#include <gtest/gtest.h>

#include "RulesHelper.h"

namespace {

using dw::TBehaviorRule;

// Braced 38-character form, which the parser stores unchanged; text that does not have this form
// is replaced by a new GUID.
constexpr wchar_t kGuid[] = L"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
constexpr wchar_t kSha1[] = L"0123456789ABCDEF0123456789ABCDEF01234567";

// The hash opens the text without a leading bar, so rest begins at the third field. Callers end
// rest with a bar to close its last field.
std::wstring RuleTextWith(const std::wstring& rest) { return std::wstring(kSha1) + L'|' + kGuid + L'|' + rest; }

// One row: the mode and two bar-separated number lists given to a rule, the event asked about, and
// the answer expected from Decide.
struct DecideCase {
  int mode;
  const wchar_t* allowed;
  const wchar_t* blocked;
  int event;
  uint8_t answer;
};

// Exclude and include answer from the mode alone, and only the per-behaviour mode consults the
// lists. With 1|9 allowed and 4 blocked, event 9 is allowed, 4 denied and 7 asked about. With no
// rule, even a listed event is asked about.
TEST(BehaviorRule, DecideFollowsModeThenLists) {
  const DecideCase cases[] = {
      {dw::kRuleExclude, L"", L"1", 1, dw::kAnswerAllow},    // "Always allow" beats a blocked entry
      {dw::kRuleExclude, L"", L"", 254, dw::kAnswerAllow},
      {dw::kRuleInclude, L"1", L"", 1, dw::kAnswerTerminate},
      {dw::kRuleInclude, L"", L"", 9, dw::kAnswerTerminate},
      {dw::kRulePerBehavior, L"1|9", L"4", 9, dw::kAnswerAllow},
      {dw::kRulePerBehavior, L"1|9", L"4", 4, dw::kAnswerDeny},
      {dw::kRulePerBehavior, L"1|9", L"4", 7, dw::kAnswerAsk},  // in neither list
      {dw::kRuleNone, L"1", L"4", 1, dw::kAnswerAsk},           // no rule stored
      {dw::kRuleNone, L"", L"", 4, dw::kAnswerAsk},
  };
  for (const auto& c : cases) {
    // A new rule for each row keeps lists from an earlier row out of the result.
    TBehaviorRule rule(false);
    rule.SetAllowedText(c.allowed);
    rule.SetBlockedText(c.blocked);
    rule.SetMode(c.mode);
    EXPECT_EQ(c.answer, rule.Decide(c.event)) << "mode " << c.mode << " event " << c.event;
  }
}

TEST(BehaviorRule, ParsesEveryPartOfARuleText) {
  TBehaviorRule rule(false);
  // With no mode marker among the fields, the mode becomes per-behaviour. The names turn into
  // numbers, ID_DIALER to 1, ID_NEWPROCESS to 252 and ID_STARTUP_BLOCK to 9, while the flag words
  // stay out of both lists.
  rule.ParseRuleText(RuleTextWith(L"ID_DIALER|ID_NEWPROCESS|ID_STARTUP_BLOCK|ID_PROTECT|ID_UPDATE_SHA1|ID_INSERT|"));
  EXPECT_EQ(kSha1, rule.Sha1);
  EXPECT_EQ(kGuid, rule.Guid);
  EXPECT_EQ(dw::kRulePerBehavior, rule.Mode);
  EXPECT_EQ(L"1|252", rule.AllowedText());
  EXPECT_EQ(L"9", rule.BlockedText());
  EXPECT_TRUE(rule.Protect);
  EXPECT_TRUE(rule.UpdateSha1);
}

// ACCEPT and BLOCK are older spellings of EXCLUDE and INCLUDE that count only for the client. To
// the service they are no markers, so the rule falls back to per-behaviour.
TEST(BehaviorRule, ModeMarkersDependOnTheReader) {
  struct Case {
    const wchar_t* rest;
    dw::RulesHost host;
    int mode;
  };
  const Case cases[] = {
      {L"EXCLUDE|", dw::RulesHost::Client, dw::kRuleExclude},
      {L"INCLUDE|", dw::RulesHost::Client, dw::kRuleInclude},
      {L"ACCEPT|", dw::RulesHost::Client, dw::kRuleExclude},
      {L"BLOCK|", dw::RulesHost::Client, dw::kRuleInclude},
      {L"ACCEPT|", dw::RulesHost::Service, dw::kRulePerBehavior},  // the service reads only the new markers
      {L"BLOCK|", dw::RulesHost::Service, dw::kRulePerBehavior},
      {L"EXCLUDE|", dw::RulesHost::Service, dw::kRuleExclude},
      {L"ID_DIALER|", dw::RulesHost::Client, dw::kRulePerBehavior},
  };
  for (const auto& c : cases) {
    // The host is a setting outside the rule object, so it has to be in place before the text is
    // parsed.
    dw::SetRulesHost(c.host);
    TBehaviorRule rule(false);
    rule.ParseRuleText(RuleTextWith(c.rest));
    EXPECT_EQ(c.mode, rule.Mode) << c.rest;
  }
  // The setting outlives this test, so the client is selected again for tests that run later in
  // the same program. The checks above are EXPECTs, so a mismatch still reaches this line.
  dw::SetRulesHost(dw::RulesHost::Client);
}

// A contradictory text resolves to the stricter side: the event is dropped from the allowed list
// and Decide denies it.
TEST(BehaviorRule, NameInBothFormsEndsUpBlocked) {
  TBehaviorRule rule(false);
  rule.ParseRuleText(RuleTextWith(L"ID_DIALER|ID_DIALER_BLOCK|"));
  EXPECT_EQ(L"", rule.AllowedText());
  EXPECT_EQ(L"1", rule.BlockedText());
  EXPECT_EQ(dw::kAnswerDeny, rule.Decide(dw::ID_DIALER));
}

// "{XXXXXXXX-XXXX-4XXX-XXXX-XXXXXXXXXXXX}" in upper-case hex, as the registry writes GUIDs.
bool RegistryFormGuid(const std::wstring& text) {
  // The length is tested first, so the later index 15 is in range. 38 is 32 digits, 4 hyphens and
  // 2 braces.
  if (text.size() != 38 || text.front() != L'{' || text.back() != L'}' || text[15] != L'4') return false;
  for (size_t i = 1; i < 37; ++i) {
    const bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
    const wchar_t c = text[i];
    // Hyphen positions accept only a hyphen and the others only 0-9 or A-F, so lower-case digits
    // fail.
    if (hyphen ? c != L'-' : !((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'))) return false;
  }
  return true;
}

TEST(BehaviorRule, MalformedGuidIsReplacedByAFreshOne) {
  std::wstring previous;
  // The GUID field is in turn too short, empty and absent.
  for (const wchar_t* text : {L"ABC|{too-short}|ID_DIALER|", L"ABC||ID_DIALER|", L"no bars at all"}) {
    TBehaviorRule rule(false);
    rule.ParseRuleText(text);
    EXPECT_TRUE(RegistryFormGuid(rule.Guid)) << text << " gave " << rule.Guid;
    // Shows the GUID was not lifted from the input. An empty GUID would fail here too, because an
    // empty string is found at position 0.
    EXPECT_EQ(std::wstring::npos, std::wstring(text).find(rule.Guid));
    // previous starts empty, so the comparison shows freshness from the second text on.
    EXPECT_NE(previous, rule.Guid);
    previous = rule.Guid;
  }
}

// The latest setter wins. Blocking 9|2 takes 9 out of 1|9|4, leaving 1|4 allowed; allowing 2 then
// replaces that list and takes 2 out of the blocked one, leaving 9. Outer bars in the input are
// optional.
TEST(BehaviorRule, ListSettersKeepAnEventInOneListOnly) {
  TBehaviorRule rule(false);
  rule.SetAllowedText(L"1|9|4");
  rule.SetBlockedText(L"|9|2|");
  EXPECT_EQ(L"1|4", rule.AllowedText());
  EXPECT_EQ(L"9|2", rule.BlockedText());
  rule.SetAllowedText(L"2");
  EXPECT_EQ(L"2", rule.AllowedText());
  EXPECT_EQ(L"9", rule.BlockedText());
  EXPECT_TRUE(rule.IsAllowed(2));
  EXPECT_FALSE(rule.IsBlocked(2));
}

TEST(BehaviorRule, ChangeStateMovesOnlyOnEffectiveChanges) {
  TBehaviorRule rule(false);
  rule.SetAllowedText(L"");  // same (empty) list: nothing changes
  rule.SetMode(dw::kRuleNone);
  rule.SetProtect(false);
  EXPECT_EQ(dw::kRuleUnchanged, rule.ChangeState);

  rule.SetAllowedText(L"1|9");
  EXPECT_EQ(dw::kRuleUpdated, rule.ChangeState);

  // Reset by hand so that the next check sees only the effect of the following setter.
  rule.ChangeState = dw::kRuleUnchanged;
  rule.SetAllowedText(L"|1|9|");  // the same list in another spelling
  EXPECT_EQ(dw::kRuleUnchanged, rule.ChangeState);
  rule.SetAllowedText(L"");  // an empty text clears the list
  EXPECT_EQ(L"", rule.AllowedText());
  EXPECT_EQ(dw::kRuleUpdated, rule.ChangeState);

  // Were this state overwritten by later edits, the rule text would end in ID_UPDATE instead of
  // ID_INSERT.
  rule.ChangeState = dw::kRuleInserted;  // a new rule stays new
  rule.SetMode(dw::kRuleExclude);
  rule.SetSha1(kSha1);
  EXPECT_EQ(dw::kRuleInserted, rule.ChangeState);
}

// The part after the colon is kept beside the id and plays no role in lookups or in the list text,
// so 1:80 reads back as 1. An id without a weight has a null pointer, which must be tested before
// use.
TEST(BehaviorRule, WeightedTokensAttachTheirWeight) {
  TBehaviorRule rule(false);
  rule.SetAllowedText(L"1:80|9");
  ASSERT_EQ(2u, rule.AllowedIds.size());
  EXPECT_EQ(L"1", rule.AllowedIds[0].Id);
  ASSERT_NE(nullptr, rule.AllowedIds[0].Weight);
  EXPECT_EQ(L"80", rule.AllowedIds[0].Weight->Weight);
  EXPECT_EQ(nullptr, rule.AllowedIds[1].Weight);
  EXPECT_EQ(L"1|9", rule.AllowedText());
  EXPECT_TRUE(rule.IsAllowed(1));
}

// The order is hash, GUID, mode, allowed names, blocked names, protect flag, hash-update flag and
// change state. Flags that are off leave no empty field behind.
TEST(BehaviorRule, RuleTextWritesTheEightPartsInOrder) {
  TBehaviorRule rule(false);
  rule.Path = L"C:\\NOT\\THERE.EXE";  // no such file: the hash stays as set
  rule.SetSha1(kSha1);
  rule.SetGuid(kGuid);
  rule.SetMode(dw::kRuleExclude);
  rule.SetAllowedText(L"1|249|252");  // 249 has no name and is left out
  rule.SetBlockedText(L"9");
  rule.SetProtect(true);
  rule.SetUpdateSha1(true);
  rule.ChangeState = dw::kRuleInserted;
  EXPECT_EQ(RuleTextWith(L"EXCLUDE|ID_DIALER|ID_NEWPROCESS|ID_STARTUP_BLOCK|ID_PROTECT|ID_UPDATE_SHA1|ID_INSERT|"),
            rule.RuleText());

  // Assigned directly, since setters leave an inserted rule in its inserted state.
  rule.ChangeState = dw::kRuleUpdated;
  rule.SetMode(dw::kRuleInclude);
  rule.SetProtect(false);
  rule.SetUpdateSha1(false);
  EXPECT_EQ(RuleTextWith(L"INCLUDE|ID_DIALER|ID_NEWPROCESS|ID_STARTUP_BLOCK|ID_UPDATE|"), rule.RuleText());
}

// Covers event 0, ID_WORM, which is a real event and must not be lost as if it meant "none".
TEST(BehaviorRule, RuleTextOfAParsedTextReadsBackTheSameRule) {
  TBehaviorRule first(false);
  first.Path = L"C:\\NOT\\THERE.EXE";
  first.ParseRuleText(RuleTextWith(L"ID_WORM|ID_HOSTS|ID_OPENPROCESS_BLOCK|ID_PROTECT|"));
  TBehaviorRule second(false);
  second.Path = first.Path;
  second.ParseRuleText(first.RuleText());
  EXPECT_EQ(first.Sha1, second.Sha1);
  EXPECT_EQ(first.Guid, second.Guid);
  EXPECT_EQ(first.Mode, second.Mode);
  EXPECT_EQ(L"0|12", second.AllowedText());
  EXPECT_EQ(L"253", second.BlockedText());
  EXPECT_TRUE(second.Protect);
}

TEST(BehaviorRule, ClearRuleKeepsOnlyTheRemovedFlag) {
  // The constructor argument sets Removed; true is used here so that its survival through
  // ClearRule can be seen.
  TBehaviorRule rule(true);
  rule.ParseRuleText(RuleTextWith(L"EXCLUDE|ID_DIALER|ID_HOSTS_BLOCK|ID_PROTECT|"));
  rule.Path = L"C:\\X.EXE";
  rule.ClearRule();
  EXPECT_TRUE(rule.Removed);
  EXPECT_EQ(dw::kRuleNone, rule.Mode);
  EXPECT_EQ(dw::kRuleUnchanged, rule.ChangeState);
  EXPECT_TRUE(rule.AllowedIds.empty());
  EXPECT_TRUE(rule.BlockedIds.empty());
  EXPECT_TRUE(rule.Sha1.empty() && rule.Guid.empty() && rule.Path.empty());
  EXPECT_FALSE(rule.Protect);
}

}  // namespace
