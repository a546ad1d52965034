// The tracing lines, as another tool reading the debug output sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Trace.h"

namespace {

// Collects the trace lines in a global vector, because the sink is a plain function that carries
// no state, and compares them as one list so that wording, indent and order are checked together.
std::vector<std::wstring> g_lines;
void Collect(const wchar_t* line) { g_lines.emplace_back(line); }

TEST(Trace, ScopeValueAndResultLinesInOrder) {
  g_lines.clear();
  dw::SetTraceSink(&Collect);
  dw::SetTracePrefix(L"vthost: ");
  {
    dw::TraceScope scope(L"TServiceHost.Start");
    dw::TraceValue(L"Edition", L"DialWard");
    dw::TraceValue(L"Count", 3);
    dw::TraceResult(dw::BoolText(true));
  }
  {
    // The short wording drops "the" from the entering line only; the exiting line is the same in
    // both forms.
    dw::TraceScope scope(L"TServiceManager.Connect", dw::TraceScope::Wording::Short);
    dw::TraceResult(dw::BoolText(false));
  }
  // Both scopes have ended by now, so their exiting lines were written while the prefix and the
  // sink were still in place.
  dw::SetTracePrefix(L"");
  dw::SetTraceSink(nullptr);

  const std::vector<std::wstring> expected = {
      L"vthost: -> Entering to the TServiceHost.Start function.",
      L"vthost:     Val: Edition = DialWard",
      L"vthost:     Val: Count = 3",
      L"vthost:     Result = -1",
      L"vthost: <- Exiting from the TServiceHost.Start function.",
      L"vthost: -> Entering to TServiceManager.Connect function.",
      L"vthost:     Result = 0",
      L"vthost: <- Exiting from the TServiceManager.Connect function.",
  };
  EXPECT_EQ(expected, g_lines);
}

}  // namespace
