// How long a guard's answer is waited for: 60 s in an installed service, whatever the environment
// holds; a shorter wait only where the console mode takes it from the test variable, and only
// within bounds; and the guard's alert closing a little before the service stops waiting.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

#include "MonitorAnswerWait.h"
#include "pipes/SendToClient.h"

namespace {

TEST(AnswerWait, AnInstalledServiceWaitsSixtySecondsWhateverTheEnvironmentHolds) {
  ASSERT_TRUE(SetEnvironmentVariableW(dw::kAnswerWaitTestVariable, L"3000"));
  // Nothing here ran the console mode: the variable changes nothing.
  EXPECT_EQ(dw::service::MonitorAnswerWaitMs(), 60000u);
  EXPECT_EQ(dw::kMonitorAnswerWaitMs, 60000u);

  // The console mode takes it.
  dw::service::UseTestAnswerWait();
  EXPECT_EQ(dw::service::MonitorAnswerWaitMs(), 3000u);
  SetEnvironmentVariableW(dw::kAnswerWaitTestVariable, nullptr);
}

TEST(AnswerWait, OnlyADecimalWaitWithinBoundsIsTaken) {
  const struct {
    const wchar_t* text;
    std::optional<DWORD> wait;
  } cases[] = {
      {L"2000", 2000},   {L"60000", 60000}, {L"8000", 8000}, {L"1999", std::nullopt},
      {L"0", std::nullopt}, {L"60001", std::nullopt}, {L"99999999999999999999", std::nullopt},
      {L"-5000", std::nullopt}, {L"5000ms", std::nullopt}, {L" 5000", std::nullopt}, {L"", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(dw::ParseAnswerWait(entry.text), entry.wait) << (entry.text ? entry.text : L"<null>");
  }
  ASSERT_TRUE(SetEnvironmentVariableW(dw::kAnswerWaitTestVariable, L"600000"));
  EXPECT_EQ(dw::TestAnswerWait(), std::nullopt);
  SetEnvironmentVariableW(dw::kAnswerWaitTestVariable, nullptr);
  EXPECT_EQ(dw::TestAnswerWait(), std::nullopt);
}

TEST(AnswerWait, TheAlertClosesBeforeTheServiceStopsWaiting) {
  // Without the variable: 55 s against the service's 60 s.
  EXPECT_EQ(dw::AlertWaitFor(dw::kMonitorAnswerWaitMs), 55000u);
  EXPECT_EQ(dw::AlertWaitFor(8000), 6000u);
  EXPECT_EQ(dw::AlertWaitFor(dw::kShortestAnswerWaitMs), 1500u);
  for (DWORD wait = dw::kShortestAnswerWaitMs; wait <= dw::kMonitorAnswerWaitMs; wait += 1000) {
    EXPECT_LT(dw::AlertWaitFor(wait), wait);
    EXPECT_GE(wait - dw::AlertWaitFor(wait), 500u) << wait;
  }
}

}  // namespace
