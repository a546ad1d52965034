// Behaviour events, answer codes and the bar-delimited texts that rules and settings are made of.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dw {

// Events raised by the hook library (one byte on the wire). 0 to 16 have names in rule texts.
enum BehaviorEvent : int {
  ID_WORM = 0,
  ID_DIALER = 1,
  ID_BACKDOOR = 2,
  ID_HIJACKER = 3,
  ID_INJECT = 4,
  ID_DOWNLOADER = 5,
  ID_SPYWARE = 6,
  ID_SERVICE = 7,
  ID_KEYLOGGER = 8,
  ID_STARTUP = 9,
  ID_HIDDENINSTALL = 10,
  ID_VIRUS = 11,
  ID_HOSTS = 12,
  ID_ROOTKIT = 13,
  ID_BROWSERSETTINGS = 14,
  ID_DEBUGGER = 15,
  ID_REMOTECONTROL = 16,
  ID_SELFFILE = 248,    // a file in the product folder is written, renamed or deleted
  ID_SELFRUN = 249,     // the product's own Run value is written or cleared
  ID_SIBLINGRUN = 250,  // the sibling guard's Run value is written or cleared
  ID_NEWPROCESS = 252,
  ID_OPENPROCESS = 253,
  ID_PARANOID = 254,
};

inline constexpr int kNamedEventCount = 17;  // numbers 0..16

// Answer codes: the result of a decision and the first byte of an event record.
enum AnswerCode : uint8_t {
  kAnswerDeny = 0,         // the operation fails
  kAnswerAllow = 1,        // the operation runs
  kAnswerAsk = 128,        // no rule decides; the caller alerts or applies its defaults
  kAnswerTerminate = 255,  // denied, and the process that raised the event ends itself
};

// Which list of a rule a name belongs to: kind 1 allowed names, kind 2 the "_BLOCK" names.
enum class ListKind : int { Allowed = 1, Blocked = 2 };

// The name of an event as rule texts carry it ("ID_DIALER"); empty for numbers without a name
// (248 to 250, 251, 255 and anything out of range).
std::wstring EventName(int event);

// Drops everything up to and including the first "|" of the text and returns the part up to the
// next "|" (empty when there is none). Walking "|a|b|c|" yields "a", "b", "c", then empty.
std::wstring NextField(std::wstring& text);

// Calls visit(field) for each non-empty field of a bar-delimited text, in order.
template <typename Visit>
void ForEachField(std::wstring text, Visit&& visit) {
  while (!text.empty()) {
    std::wstring field = NextField(text);
    if (!field.empty()) visit(field);
  }
}

// Names in a rule text to a number list ("1|9|252"), keeping only the names of one kind.
std::wstring NamesToNumbers(const std::wstring& text, ListKind kind);

// A number list to names, each followed by "|" (kind 2 adds "_BLOCK"); empty when an entry is not
// a number.
std::wstring NumbersToNames(const std::wstring& numbers, ListKind kind);

// Strict decimal integer (optional sign, digits only, within int range).
std::optional<int> ParseDecimal(std::wstring_view text);

// A fresh GUID in braced upper-case registry form (38 characters); empty when creation fails.
std::wstring NewGuidText();

}  // namespace dw
