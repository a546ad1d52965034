// Progress lines on the system debug output, in the suite's tracing format.
//
//   -> Entering to the <Routine> function.
//       Val: <Name> = <value>
//       Result = <value>
//   <- Exiting from the <Routine> function.
//
// The service and the update library set a prefix ("vthost: ") once at start.
#pragma once

#include <string>
#include <string_view>

namespace dw {

void SetTracePrefix(std::wstring_view prefix);

// Where finished lines go: OutputDebugStringW unless replaced (tests read the lines this way).
using TraceSink = void (*)(const wchar_t* line);
void SetTraceSink(TraceSink sink);
void TraceLine(std::wstring_view line);
void TraceValue(std::wstring_view name, std::wstring_view value);
void TraceValue(std::wstring_view name, long long value);
void TraceResult(std::wstring_view value);

// Booleans in traces and pipe replies read "-1" and "0".
const wchar_t* BoolText(bool value);

// Writes the entry line now and the exit line when the scope ends.
class TraceScope {
 public:
  enum class Wording {
    Standard,  // "-> Entering to the X function."
    Short,     // "-> Entering to X function." (the service manager's own wording)
  };
  explicit TraceScope(std::wstring_view routine, Wording wording = Wording::Standard);
  ~TraceScope();
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

 private:
  std::wstring routine_;
};

}  // namespace dw
