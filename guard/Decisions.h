// The guard's answers to the interception library's two questions: may this process dial
// (behaviour callback) and may this program start (on-execute callback). A rule decides when it
// can; otherwise the user is asked in the alert dialog, one alert at a time for the whole process.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "AlertChoice.h"
#include "CoreApi.h"
#include "RulesHelper.h"

namespace dw::guard {

inline constexpr uint8_t kAnswerAllow = 1;
inline constexpr uint8_t kAnswerDeny = 0;
inline constexpr uint8_t kAnswerDenyAndEnd = 255;

// What an alert shows.
struct AlertRequest {
  std::wstring fileName;
  std::wstring diagnosis;
  std::wstring memo;
};

// The alert dialog as the decisions see it (the real one by default; tests of the decisions
// themselves need no other). Called with the alert lock held.
using AlertPresenter = std::function<AlertChoice(const AlertRequest&)>;
void SetAlertPresenter(AlertPresenter presenter);

// The texts of the main window's language ("DialWard Guard"); set once by the main window.
using TextSource = std::function<std::wstring(const wchar_t* key)>;
void SetTextSource(TextSource source);

// How the user hears that an "Always allow"/"Always deny" rule could not be stored (the path of
// its program). By default a message box ("msgRuleNotSaved") on a thread of its own, so that the
// answer to the question is not held up; tests put their own here. Null restores the default.
using StoreFailureNotice = std::function<void(const std::wstring& path)>;
void SetStoreFailureNotice(StoreFailureNotice notice);

// The diagnosis key of an engine category, or nullptr when the category is not a dialer.
const wchar_t* DiagnosisKey(int32_t category);

// The answer to a choice for the process (0 for a program that is starting), with the rule
// change it brings: "Always" choices store the rule; "Quarantine Program" hands the file to the
// engine once the process has ended (`filePath` is the file as the system names it).
uint8_t ApplyChoice(AlertChoice choice, DWORD processId, TBehaviorRule& rule, const std::wstring& filePath);

int32_t WINAPI BehaviorCallback(BYTE event, DWORD processId, int32_t reserved1, int32_t reserved2);
int32_t WINAPI OnExecCallback(const wchar_t* programPath);

// The open alert window (set by the dialog while it is shown, null afterwards).
void SetOpenAlert(HWND alert);
// For shutting down: closes an open alert (as its close button does) and answers every later
// question without one, so that stopping interception never waits for the user. Any thread.
void EndAlerts();
bool AlertsEnded();

}  // namespace dw::guard
