// Behaviour rules: parsing, text form, storage and decisions; see RulesHelper.h.
#include "RulesHelper.h"

#include <windows.h>

#include <algorithm>

#include "FileSystem.h"
#include "Hash.h"
#include "ProductStore.h"

namespace dw {
namespace {

// Converts one program's behaviour rule between stored text, fields in memory and an answer for an
// event. LoadRule fetches the text by upper-cased path, ParseRuleText fills the fields through the
// setters, Decide reads them, and SaveRule stores what RuleText builds. The setters record edits
// in ChangeState, so loading has to settle that state after parsing. The host flag is shared by
// all rules and affects both parsing and storing, so it must be set before the first rule is
// loaded.
RulesHost g_rulesHost = RulesHost::Client;

// 32 hex digits, 4 hyphens and 2 braces make 38 characters.
constexpr size_t kGuidTextLength = 38;

bool Contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }


// Ids "3" and "7" give "3|7", without outer bars; weights are left out.
std::wstring JoinIds(const std::vector<TBehaviorListEntry>& list) {
  std::wstring text;
  for (const auto& entry : list) {
    if (!text.empty()) text += L'|';
    text += entry.Id;
  }
  return text;
}

bool HasId(const std::vector<TBehaviorListEntry>& list, const std::wstring& id) {
  return std::any_of(list.begin(), list.end(), [&](const TBehaviorListEntry& e) { return e.Id == id; });
}

// Exclude is tested first and wins if both markers occur. Text without a marker means the lists
// decide; kRuleNone is not returned, so it stays reserved for a path without stored text.
int ModeOfText(const std::wstring& text) {
  // Older rule texts said "|ACCEPT|" and "|BLOCK|"; the service has only ever read the new markers.
  const bool legacyMarkers = g_rulesHost == RulesHost::Client;
  if (Contains(text, L"EXCLUDE|") || (legacyMarkers && Contains(text, L"|ACCEPT|"))) return kRuleExclude;
  if (Contains(text, L"INCLUDE|") || (legacyMarkers && Contains(text, L"|BLOCK|"))) return kRuleInclude;
  return kRulePerBehavior;
}

}  // namespace

void SetRulesHost(RulesHost host) { g_rulesHost = host; }
RulesHost CurrentRulesHost() { return g_rulesHost; }

std::wstring UpperPath(const std::wstring& path) {
  std::wstring upper = path;
  if (!upper.empty()) CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  return upper;
}

const std::wstring& OwnProgramPath() {
  static const std::wstring path = [] {
    const std::wstring program = ProgramPath();
    return program.empty() ? program : UpperPath(program);
  }();
  return path;
}

TBehaviorRule::TBehaviorRule(bool removed) : Removed(removed) {}

// Emptying Path also lets LoadRule read the same path again; Removed is fixed for the object's
// life.
void TBehaviorRule::ClearRule() {
  ChangeState = kRuleUnchanged;
  Mode = kRuleNone;
  Protect = false;
  UpdateSha1 = false;
  Sha1.clear();
  Guid.clear();
  AllowedIds.clear();
  BlockedIds.clear();
  Path.clear();
}

void TBehaviorRule::MarkChanged() {
  // An inserted rule stays inserted however often it is edited, because RemoveRule relies on that
  // state to skip the tombstone.
  if (ChangeState == kRuleUnchanged) ChangeState = kRuleUpdated;
}

void TBehaviorRule::SetMode(int mode) {
  // Setting an equal value must not count as an edit, or the rule would be marked as updated
  // without a change.
  if (Mode == mode) return;
  Mode = mode;
  MarkChanged();
}

void TBehaviorRule::SetProtect(bool protect) {
  if (Protect == protect) return;
  Protect = protect;
  MarkChanged();
}

void TBehaviorRule::SetUpdateSha1(bool updateSha1) {
  if (UpdateSha1 == updateSha1) return;
  UpdateSha1 = updateSha1;
  MarkChanged();
}

void TBehaviorRule::SetSha1(const std::wstring& sha1) {
  if (Sha1 == sha1) return;
  Sha1 = sha1;
  MarkChanged();
}

void TBehaviorRule::SetGuid(const std::wstring& guid) {
  if (Guid == guid) return;
  Guid = guid;
  MarkChanged();
}

void TBehaviorRule::SetAllowedText(const std::wstring& numbers) { SetListText(numbers, AllowedIds, BlockedIds); }
void TBehaviorRule::SetBlockedText(const std::wstring& numbers) { SetListText(numbers, BlockedIds, AllowedIds); }

void TBehaviorRule::SetListText(const std::wstring& numbers, IdList& target, IdList& other) {
  std::wstring text = numbers.empty() ? L"||" : numbers;
  if (text.front() != L'|') text.insert(text.begin(), L'|');
  if (text.back() != L'|') text.push_back(L'|');
  // Both sides are compared with outer bars, so "3|7" equals stored ids 3 and 7 and changes
  // nothing. A weighted "3:5" does not equal the joined id "3", so such a list is rebuilt and
  // marked as changed.
  if (text == L"|" + JoinIds(target) + L"|") return;

  target.clear();
  // Fields are expected to be event numbers as NamesToNumbers gives them; any other field is kept
  // as it stands and simply never matches an event.
  ForEachField(text, [&](const std::wstring& field) {
    TBehaviorListEntry entry;
    // "12:5" splits at the first colon into id "12" and weight "5"; the entry's own id is then
    // "12", so it matches event 12 like an unweighted one.
    const size_t colon = field.find(L':');
    if (colon == std::wstring::npos) {
      entry.Id = field;
    } else {
      entry.Weight = std::make_unique<TBehaviorWeight>();
      entry.Weight->Id = field.substr(0, colon);
      entry.Weight->Weight = field.substr(colon + 1);
      entry.Id = entry.Weight->Id;
    }
    // The list set last wins: an event is never in both lists.
    const auto stale = std::remove_if(other.begin(), other.end(),
                                      [&](const TBehaviorListEntry& e) { return e.Id == entry.Id; });
    if (stale != other.end()) {
      other.erase(stale, other.end());
      MarkChanged();
    }
    // The entry owns its weight through a unique_ptr, so it can only be moved.
    target.push_back(std::move(entry));
  });
  MarkChanged();
}

std::wstring TBehaviorRule::AllowedText() const { return JoinIds(AllowedIds); }
std::wstring TBehaviorRule::BlockedText() const { return JoinIds(BlockedIds); }

// Ids are compared as text: event 7 matches "7" but not "07".
bool TBehaviorRule::IsAllowed(int event) const { return HasId(AllowedIds, std::to_wstring(event)); }
bool TBehaviorRule::IsBlocked(int event) const { return HasId(BlockedIds, std::to_wstring(event)); }

// Reading can change the rule: a missing hash is computed from the existing file and kept, which
// turns an unchanged rule into an updated one. A hash already present is returned without looking
// at the file.
std::wstring TBehaviorRule::GetSha1() {
  if (Path.empty()) return {};
  if (Sha1.empty() && IsExistingFile(Path)) SetSha1(FileSha1Text(Path));
  return Sha1;
}

std::wstring TBehaviorRule::GetGuid() {
  // Assigned directly, not through SetGuid, so filling in a GUID here leaves ChangeState alone.
  if (Guid.empty()) Guid = NewGuidText();
  return Guid;
}

void TBehaviorRule::ParseRuleText(const std::wstring& text) {
  std::wstring rest = text;
  std::wstring guid = NextField(rest);
  // Only the length is checked. A replacement does not occur in the stored text, which is how
  // LoadRule notices the repair.
  if (guid.size() != kGuidTextLength) guid = NewGuidText();
  SetGuid(guid);

  // Takes everything before the first bar, or the whole text when there is none.
  SetSha1(text.substr(0, text.find(L'|')));
  SetMode(ModeOfText(text));
  // Allowed first, then blocked: an event named in both forms ends up blocked.
  SetAllowedText(NamesToNumbers(text, ListKind::Allowed));
  SetBlockedText(NamesToNumbers(text, ListKind::Blocked));
  SetProtect(Contains(text, L"ID_PROTECT"));
  SetUpdateSha1(Contains(text, L"ID_UPDATE_SHA1"));
}

std::wstring TBehaviorRule::RuleText() {
  // Runs before the state markers are added, since GetSha1 may switch the state to updated and the
  // text must show that.
  std::wstring text = GetSha1() + L'|' + GetGuid() + L'|';
  if (Mode == kRuleExclude) text += L"EXCLUDE|";
  if (Mode == kRuleInclude) text += L"INCLUDE|";
  text += NumbersToNames(AllowedText(), ListKind::Allowed);
  text += NumbersToNames(BlockedText(), ListKind::Blocked);
  if (Protect) text += L"ID_PROTECT|";
  if (UpdateSha1) text += L"ID_UPDATE_SHA1|";
  if (ChangeState == kRuleInserted) text += L"ID_INSERT|";
  if (ChangeState == kRuleUpdated) text += L"ID_UPDATE|";
  return text;
}

void TBehaviorRule::LoadRule(const std::wstring& path) {
  const std::wstring key = UpperPath(path);
  if (key == Path) return;
  ClearRule();
  Path = key;
  const std::wstring text = Removed ? store::ReadRemovedRuleText(key) : store::ReadRuleText(key);
  if (text.empty()) return;

  ParseRuleText(text);
  if (!Contains(text, Guid.c_str())) {
    // The stored GUID was missing or malformed and has just been replaced: store the repaired rule.
    ChangeState = kRuleInserted;
    if (g_rulesHost == RulesHost::Service || IsExistingFile(Path)) SaveRule();
  } else if (Contains(text, L"ID_INSERT")) {
    ChangeState = kRuleInserted;
  } else if (Contains(text, L"ID_UPDATE")) {  // also true for "ID_UPDATE_SHA1"
    ChangeState = kRuleUpdated;
  } else {
    ChangeState = kRuleUnchanged;
  }
}

bool TBehaviorRule::SaveRule() {
  // A rule a program may not store is not a lost one: nothing was asked of the store.
  if (Path == OwnProgramPath()) return true;
  if (g_rulesHost == RulesHost::Service && Path == L"N/A") return true;
  const std::wstring text = RuleText();
  return Removed ? store::WriteRemovedRuleText(Path, text) : store::WriteRuleText(Path, text);
}

bool TBehaviorRule::RemoveRule() {
  if (Removed) return store::DeleteRemovedRuleValue(Path);
  // A rule that was never anything but new leaves no tombstone. Without its tombstone the rule is
  // not removed either, so that other readers never miss a removal.
  if (ChangeState != kRuleInserted && !store::WriteRemovedRuleText(Path, RuleText())) return false;
  return store::DeleteRuleValue(Path);
}

void TBehaviorRule::ReloadRule() {
  // Copied first, because ClearRule empties Path.
  const std::wstring path = Path;
  ClearRule();
  LoadRule(path);
}

// With allowed ids "3|7" and blocked id "9" in per-behaviour mode, event 7 is allowed, 9 denied
// and 4 asked about. The other modes ignore the lists, and kRuleNone asks for every event.
uint8_t TBehaviorRule::Decide(int event) const {
  if ((IsAllowed(event) && Mode == kRulePerBehavior) || Mode == kRuleExclude) return kAnswerAllow;
  if (IsBlocked(event) && Mode == kRulePerBehavior) return kAnswerDeny;
  if (Mode == kRuleInclude) return kAnswerTerminate;
  return kAnswerAsk;
}

bool IsRuleValid(TBehaviorRule& rule) {
  const bool exists = IsExistingFile(rule.Path);
  // Without a rule an existing file counts as valid and is not hashed; a missing file is never
  // valid.
  if (rule.Mode == kRuleNone || !exists) return exists;
  const std::wstring current = FileSha1Text(rule.Path);
  // The new hash is taken over and saved before the comparison, so a changed file does not
  // invalidate a rule that follows it.
  if (rule.UpdateSha1) {
    rule.SetSha1(current);
    rule.SaveRule();
  }
  return rule.GetSha1() == current;
}

}  // namespace dw
