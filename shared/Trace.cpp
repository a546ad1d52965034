// Tracing to the debugger output; see Trace.h for the line format.
#include "Trace.h"

#include <windows.h>

namespace dw {
namespace {

// Set once at program start, before other threads run.
std::wstring& Prefix() {
  static std::wstring prefix;
  return prefix;
}

TraceSink g_sink = nullptr;

}  // namespace

void SetTraceSink(TraceSink sink) { g_sink = sink; }

void SetTracePrefix(std::wstring_view prefix) { Prefix().assign(prefix); }

void TraceLine(std::wstring_view line) {
  // Builds on a copy so the stored prefix stays unchanged: prefix "vthost: " and line "x" give
  // "vthost: x".
  std::wstring text = Prefix();
  text.append(line);
  if (g_sink) {
    // The pointer is valid only during this call; a sink that keeps the line must copy it.
    g_sink(text.c_str());
  } else {
    OutputDebugStringW(text.c_str());
  }
}

void TraceValue(std::wstring_view name, std::wstring_view value) {
  std::wstring line = L"    Val: ";
  line.append(name).append(L" = ").append(value);
  TraceLine(line);
}

// The number becomes a std::wstring, which selects the text overload, so this does not recurse.
void TraceValue(std::wstring_view name, long long value) { TraceValue(name, std::to_wstring(value)); }

void TraceResult(std::wstring_view value) {
  std::wstring line = L"    Result = ";
  line.append(value);
  TraceLine(line);
}

const wchar_t* BoolText(bool value) { return value ? L"-1" : L"0"; }

TraceScope::TraceScope(std::wstring_view routine, Wording wording) : routine_(routine) {
  std::wstring line = wording == Wording::Standard ? L"-> Entering to the " : L"-> Entering to ";
  line.append(routine_).append(L" function.");
  TraceLine(line);
}

// Runs on early returns too. The exit line reads the same for both wordings, and routine_ is an
// own copy because the caller's view may be gone by now.
TraceScope::~TraceScope() {
  std::wstring line = L"<- Exiting from the ";
  line.append(routine_).append(L" function.");
  TraceLine(line);
}

}  // namespace dw
