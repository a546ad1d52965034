// The per-program behaviour rule: its text form, its storage under the product key and its
// decision for one event.
//
// A rule belongs to one program file, named by its upper-cased full path. Rule text:
//   <SHA-1>|<{GUID}>|[EXCLUDE|or INCLUDE|]<allowed names>|...<blocked names>_BLOCK|...
//   [ID_PROTECT|][ID_UPDATE_SHA1|][ID_INSERT| or ID_UPDATE|]
// Rule objects are made per event or edit and freed at once; nothing is cached between events.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "BehaviorEvents.h"

namespace dw {

// Which program the module is compiled into. The service reads only "EXCLUDE|"/"INCLUDE|" as
// modes, repairs a rule's GUID even when its file is gone, and never stores a rule for "N/A".
enum class RulesHost { Client, Service };

// Set once at program start (the default is Client).
void SetRulesHost(RulesHost host);
RulesHost CurrentRulesHost();

// The upper-cased full path of the running program; it never stores a rule for itself.
const std::wstring& OwnProgramPath();

// Upper-cases a path the way rule value names are stored.
std::wstring UpperPath(const std::wstring& path);

enum RuleMode : int {
  kRuleNone = 0,          // no rule stored for the path
  kRuleExclude = 1,       // "Always allow": the program may do everything
  kRuleInclude = 2,       // "Always deny": every event answers 255
  kRulePerBehavior = 3,   // the allowed and blocked lists decide
};

enum RuleChangeState : int { kRuleUnchanged = 0, kRuleInserted = 1, kRuleUpdated = 2 };

// The weight a list token "number:weight" carries. Nothing decides by it and the rule text does
// not store it; it is kept only so that such a list reads back with its entries intact.
class TBehaviorWeight {
 public:
  std::wstring Id;
  std::wstring Weight;
};

struct TBehaviorListEntry {
  std::wstring Id;  // decimal event number
  std::unique_ptr<TBehaviorWeight> Weight;
};

class TBehaviorRule {
 public:
  explicit TBehaviorRule(bool removed);
  virtual ~TBehaviorRule() = default;
  TBehaviorRule(const TBehaviorRule&) = delete;
  TBehaviorRule& operator=(const TBehaviorRule&) = delete;

  void ClearRule();
  void LoadRule(const std::wstring& path);
  // Both through the process's product store (ProductStore.h); false when the store did not take
  // the change, which the caller tells the user.
  bool SaveRule();
  bool RemoveRule();  // console: tombstone (or deletion of the tombstone)
  void ReloadRule();  // guard: re-read after an alert, picking up changes made meanwhile
  void ParseRuleText(const std::wstring& text);
  std::wstring RuleText();

  void SetMode(int mode);
  void SetProtect(bool protect);
  void SetUpdateSha1(bool updateSha1);
  void SetSha1(const std::wstring& sha1);
  void SetGuid(const std::wstring& guid);
  void SetAllowedText(const std::wstring& numbers);
  void SetBlockedText(const std::wstring& numbers);

  std::wstring AllowedText() const;
  std::wstring BlockedText() const;
  std::wstring GetSha1();
  std::wstring GetGuid();
  bool IsAllowed(int event) const;
  bool IsBlocked(int event) const;
  uint8_t Decide(int event) const;

  int ChangeState = kRuleUnchanged;
  int Mode = kRuleNone;
  const bool Removed;
  bool Protect = false;
  bool UpdateSha1 = false;
  std::wstring Sha1;
  std::wstring Guid;
  std::vector<TBehaviorListEntry> AllowedIds;
  std::vector<TBehaviorListEntry> BlockedIds;
  std::wstring Path;

 private:
  using IdList = std::vector<TBehaviorListEntry>;
  void MarkChanged();
  void SetListText(const std::wstring& numbers, IdList& target, IdList& other);
};

// Service: whether a loaded rule still applies to its file. A rule for a file that changed is not
// valid unless it follows the file's SHA-1 ("ID_UPDATE_SHA1"), in which case it is re-stored.
bool IsRuleValid(TBehaviorRule& rule);

}  // namespace dw
