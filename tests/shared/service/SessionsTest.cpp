// Session queries: what they answer on this system, and that old systems get nothing loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OsUnit.h"
#include "Sessions.h"

namespace {

TEST(Sessions, OwnProcessSessionIsTheSystemsAnswer) {
  DWORD expected = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &expected));
  DWORD session = 0xDEADBEEF;
  ASSERT_TRUE(dw::ProcessSessionId(GetCurrentProcessId(), session));
  EXPECT_EQ(expected, session);
}

TEST(Sessions, EnumerationListsOwnSessionAsActive) {
  std::vector<dw::SessionRecord> sessions;
  ASSERT_TRUE(dw::EnumerateSessions(sessions));

  // The raw records say the same, and go back through the library's own release function.
  WTS_SESSION_INFOW* records = nullptr;
  DWORD count = 0;
  ASSERT_TRUE(dw::EnumerateSessions(records, count));
  ASSERT_EQ(sessions.size(), count);
  for (DWORD i = 0; i < count; ++i) {
    EXPECT_EQ(sessions[i].sessionId, records[i].SessionId);
    EXPECT_EQ(sessions[i].state, static_cast<DWORD>(records[i].State));
    EXPECT_EQ(std::wstring(records[i].pWinStationName ? records[i].pWinStationName : L""),
              sessions[i].windowStation);
  }
  dw::FreeSessionMemory(records);

  // Wine 8 answers the enumeration with success and no sessions at all.
  if (sessions.empty()) GTEST_SKIP() << "this system lists no sessions";
  DWORD own = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &own));
  const auto found = std::find_if(sessions.begin(), sessions.end(),
                                  [own](const dw::SessionRecord& r) { return r.sessionId == own; });
  ASSERT_NE(sessions.end(), found);
  EXPECT_EQ(static_cast<DWORD>(WTSActive), found->state);
}

TEST(Sessions, ConsoleSessionAndUserNameAreTheSystemsAnswers) {
  DWORD console = 0;
  ASSERT_TRUE(dw::Sessions().ActiveConsoleSessionId(console));
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), console);

  DWORD own = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &own));
  wchar_t expected[256] = {};
  DWORD expectedLength = 256;
  ASSERT_TRUE(GetUserNameW(expected, &expectedLength));
  wchar_t* name = nullptr;
  DWORD bytes = 0;
  ASSERT_TRUE(dw::Sessions().QuerySessionInformation(own, WTSUserName, name, bytes));
  ASSERT_NE(nullptr, name);
  EXPECT_STREQ(expected, name);
  dw::FreeSessionMemory(name);
}

// Windows 9x and NT 4 have no session functions: nothing is loaded and every query fails with
// its outputs untouched. From Windows 2000 on (and on systems the kind table does not know)
// the functions are there.
TEST(Sessions, LoadedOnlyAboveNt4) {
  const struct {
    uint8_t kind;
    bool loads;
  } cases[] = {
      {dw::kOsWindows95, false}, {dw::kOsWindows98, false}, {dw::kOsWindows98SE, false},
      {dw::kOsWindowsMe, false}, {dw::kOsNt4, false},       {dw::kOsWindows2000, true},
      {dw::kOsWindowsXp, true},  {dw::kOsNt52, true},       {dw::kOsNt6, true},
      {dw::kOsNt6Wow64, true},   {dw::kOsUnknown, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind));
    const dw::SessionFunctions functions(c.kind);
    EXPECT_EQ(c.loads, functions.Loaded());

    DWORD session = 0xDEADBEEF;
    EXPECT_EQ(c.loads, functions.ProcessSessionId(GetCurrentProcessId(), session));
    if (!c.loads) {
      EXPECT_EQ(0xDEADBEEFu, session);
    }

    WTS_SESSION_INFOW* records = nullptr;
    DWORD count = 12345;
    EXPECT_EQ(c.loads, functions.EnumerateSessions(records, count));
    if (c.loads) {
      functions.Free(records);
    } else {
      EXPECT_EQ(12345u, count);
    }
  }
}

}  // namespace
