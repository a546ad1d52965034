// The interception core's questions: a behaviour of a process, and a program that starts. The
// stored rule, the whitelist and the guard settings decide when they can; otherwise the guard of
// the right session is asked, one question at a time.
#include <windows.h>

#include "BehaviorEvents.h"
#include "ServiceCallbacks.h"
#include "CoreApi.h"
#include "logs/IdsLog.h"
#include "libraries/LibraryHub.h"
#include "MonitorRouting.h"
#include "OsUnit.h"
#include "ProductRegistry.h"
#include "RulesHelper.h"
#include "commands/InterceptionStarts.h"
#include "pipes/ClientsList.h"
#include "pipes/SendToClient.h"
#include "host/ServiceState.h"

namespace dw::service {
namespace {

// Marks a case as undecided inside this file; both callbacks replace it with the monitor's answer
// before they return.
constexpr uint8_t kAsk = 128;
constexpr int kEventInclude = 42;
constexpr int kEventBehaviorAllowed = 33;
constexpr int kEventBehaviorDenied = 544;
constexpr int kEventNotPacked = 65;
constexpr UINT kLogNotification = 1084;

// The search is case-sensitive. Callers pass the entry with both bars, so that |IDS| cannot match
// inside a longer entry.
bool GuardHas(const std::wstring& guard, const wchar_t* entry) { return guard.find(entry) != std::wstring::npos; }

// Works on its own copy and passes the length explicitly, so empty text needs no special case.
std::wstring UpperText(std::wstring text) {
  CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

bool InServiceFolder(const std::wstring& path) {
  return UpperText(path).find(UpperText(ServiceState().AppDir)) != std::wstring::npos;
}

// Also false when the export is not available, which UndecidedBehavior treats like a layout that
// is not packed.
bool IsPackedLayout(const std::wstring& path, BYTE id) {
  const auto check = DW_PIN_EXPORT(core, CheckFileLayoutW);
  return check && check(path.c_str(), id) != 0;
}

// What a question gets that no genuine monitor answered: the low byte of the failure value (205),
// which allows nothing.
constexpr uint8_t kNotAnswered = static_cast<uint8_t>(kSendFailed & 0xFF);
// What a question gets that its monitor left unanswered past the wait: denied, as the alert's
// close button answers.
constexpr uint8_t kAnsweredLate = 0;

// Asks the monitor chosen now, its process judged again first: code injected into a guard since it
// connected costs it the role for good, and the next monitor is chosen. A failed exchange, or no
// genuine monitor left, answers kNotAnswered. A monitor that does not answer within the wait is
// denied the question but stays connected, and interception with it: the guard whose user is away
// must still be asked the next time (its late answer is dropped, SendToClient.h).
uint8_t AskMonitor(DWORD processId, const std::wstring& message) {
  std::lock_guard alert(ServiceState().AlertLock);
  // Each pass either asks or takes one monitor out of the choice, so the list's length bounds it.
  for (size_t pass = 0, passes = ClientsList().Count() + 1; pass < passes; ++pass) {
    const Monitor monitor = GetMonitor(processId, true);
    if (!monitor) break;
    if (!monitor->Holds(Right::Monitor)) continue;
    const ClientAnswer answer = AskClient(message, monitor->ThreadID, MonitorAnswerWaitMs());
    switch (answer.outcome) {
      case ClientAnswer::Outcome::Given: return static_cast<uint8_t>(answer.value & 0xFF);
      case ClientAnswer::Outcome::Late: return kAnsweredLate;
      case ClientAnswer::Outcome::Failed: return kNotAnswered;
    }
  }
  return kNotAnswered;
}

// Whether an event is allowed unasked because nobody runs interception to be asked: no monitor
// with interception, and no start held. Starts still held by monitors that lost their standing
// (foreign code was found in them) keep the decision going: what rules decide is decided, and a
// question finds no genuine monitor and allows nothing.
bool NobodyToAsk(DWORD processId) { return !GetMonitor(processId, true) && !AnyInterceptionStart(); }

// Counts the decision in "CountDetected", logs it when "Logs" asks for it, and tells the window
// that shows the log.
void CountAndLog(int event, const std::wstring& path, DWORD processId, int behavior) {
  // A stored "|7|" becomes "|8|"; a missing, unreadable or negative count starts again at "|1|".
  std::wstring counter = ReadSetting(L"CountDetected");
  const auto count = ParseDecimal(NextField(counter));  // the text between the first two bars
  WriteSetting(L"CountDetected", L"|" + std::to_wstring(count && *count >= 0 ? *count + 1 : 1) + L"|");
  if (UpperText(ReadSetting(L"Logs")).find(L"ID_IDSMALWARE_LOG") != std::wstring::npos) {
    if (const auto log = IdsLog()) log->Insert(event, path, processId, behavior);
  }
  // Posted rather than sent, so a window that is busy cannot hold up the decision.
  if (HWND window = FindWindowW(L"THipsMainForm", nullptr)) PostMessageW(window, kLogNotification, 0, 0);
}

// Defaults per behaviour when the rule gives no answer: 1 allows, 0 denies, kAsk passes the
// question on. `event` changes only where an allowed behaviour is still to be logged.
uint8_t UndecidedBehavior(BYTE id, const TBehaviorRule& rule, const std::wstring& guard, int& event) {
  switch (id) {
    case 248: case 249: case 250:
      return InServiceFolder(rule.Path) ? 1 : 0;
    case 252:
      return 1;
    case 253:
      // The conditional binds last: either the service folder or a protected rule is enough for 0.
      return InServiceFolder(rule.Path) || rule.Protect ? 0 : 1;
    case 254:
      // Outside paranoid mode this behaviour is allowed without a question.
      if (InServiceFolder(rule.Path) || !GuardHas(guard, L"|PARANOIDMODE|")) return 1;
      if (GuardHas(guard, L"|ALERTSREDUCTION|") && !IsPackedLayout(rule.Path, id)) {
        event = kEventNotPacked;
        return 1;
      }
      return kAsk;
    default:
      return kAsk;
  }
}

}  // namespace

int32_t WINAPI OnIDSCallback(BYTE id, DWORD processId, int32_t, int32_t) try {
  if (NobodyToAsk(processId)) return 1;
  const std::wstring guard = ReadSetting(L"Guard");
  if (!GuardHas(guard, L"|IDS|")) return 1;

  TBehaviorRule rule(false);
  rule.LoadRule(LongPath(GetProcessFilename(processId)));
  if (rule.Mode == kRuleNone && ServiceState().WhiteList.Contains(rule.GetSha1()) &&
      !GuardHas(guard, L"|PARANOIDMODE|")) {
    return 1;
  }
  uint8_t answer = IsRuleValid(rule) ? rule.Decide(id) : kAsk;
  int event = 0;
  if (answer != kAsk) {
    if (rule.Mode == kRuleInclude) event = kEventInclude;
    if (rule.Mode == kRulePerBehavior) event = answer == 1 ? kEventBehaviorAllowed : kEventBehaviorDenied;
  } else {
    answer = UndecidedBehavior(id, rule, guard, event);
  }
  if (answer == kAsk) {
    answer = AskMonitor(processId, std::wstring(1, CodeCharacter(22)) + L"|" + std::to_wstring(id) + L"|" +
                                       std::to_wstring(processId));
  } else if (event != 0 && IdsLog() && rule.Mode != kRuleExclude) {
    CountAndLog(event, rule.Path, processId, id);
  }
  return answer;
} catch (...) {
  return 1;
}

int32_t WINAPI OnExecCallback(const wchar_t* path) try {
  const std::wstring program = path ? path : L"";
  if (program.empty() || UpperText(program) == ServiceState().OwnPathUpper) return 1;
  if (NobodyToAsk(0)) return 1;
  const std::wstring guard = ReadSetting(L"Guard");
  TBehaviorRule rule(false);
  rule.LoadRule(program);
  uint8_t answer = 1;
  int event = 0;
  if (IsRuleValid(rule)) {
    if (GuardHas(guard, L"|IDS|") && rule.Mode == kRuleInclude) {
      event = kEventInclude;
      answer = 0;
    }
    if (answer == 1 && GuardHas(guard, L"|ONEXECUTESCAN|")) {
      char name[256] = {};
      const auto scan = PinExport("ScanFileW");
      if (scan && (reinterpret_cast<BOOL(WINAPI*)(const wchar_t*, char*)>(scan.Function())(program.c_str(), name) & 0xFF)) {
        answer = kAsk;
      }
    }
  } else {
    answer = kAsk;
  }
  if (answer == kAsk) {
    answer = AskMonitor(0, std::wstring(1, CodeCharacter(21)) + L"|" + program);
  } else if (event != 0 && IdsLog() && rule.Mode != kRuleExclude) {
    CountAndLog(event, rule.Path, 0, 253);
  }
  return answer;
} catch (...) {
  return 1;
}

}  // namespace dw::service
