// Which guard is asked: the one in the session of the process concerned, else the one of the first
// active session with a guard, else the first guard at all. Wine has one session, so the sessions
// come from a stand-in source here, and the connections are listed without pipes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "pipes/ClientsList.h"
#include "callbacks/MonitorRouting.h"

namespace dw::service {
namespace {

class FixedSessions : public TSessionSource {
 public:
  FixedSessions(std::vector<Session> sessions, std::map<DWORD, DWORD> processes)
      : sessions_(std::move(sessions)), processes_(std::move(processes)) {}
  std::vector<Session> Sessions() override { return sessions_; }
  bool SessionOfProcess(DWORD processId, DWORD& session) override {
    const auto found = processes_.find(processId);
    if (found == processes_.end()) return false;
    session = found->second;
    return true;
  }

 private:
  std::vector<Session> sessions_;
  std::map<DWORD, DWORD> processes_;
};

std::shared_ptr<TClientConnection> Client(const wchar_t* name, bool identified, DWORD session, bool ids) {
  auto connection = std::make_shared<TClientConnection>();
  connection->Name = name;
  connection->SetTrustForTest(Trust::Suite);
  connection->Identified = identified;
  connection->FSessionID = session;
  connection->IDSStarted = ids;
  ClientsList().Append(connection);
  return connection;
}

class RoutingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ClientsList().TakeAll();
    SetSessionSource(SystemSessions());
  }
};

TEST_F(RoutingTest, TheGuardOfTheProcessesSessionIsAsked) {
  // Sessions 1 and 2 are active, each with a guard running interception; 3 is disconnected.
  SetSessionSource(std::make_unique<FixedSessions>(
      std::vector<TSessionSource::Session>{{3, false}, {1, true}, {2, true}},
      std::map<DWORD, DWORD>{{100, 2}, {200, 5}, {300, 3}}));
  Client(L"CONSOLE@u@x", true, 2, false);
  const auto first = Client(L"VTDWSENTRY_MONITOR@alice@x", true, 1, true);
  const auto second = Client(L"VTDWSENTRY_MONITOR@bob@x", true, 2, true);

  EXPECT_EQ(GetMonitor(100, true), second);  // its own session's guard
  EXPECT_EQ(GetMonitor(200, true), first);   // a session without guard: the first active one
  EXPECT_EQ(GetMonitor(300, true), first);   // a disconnected session never counts
  EXPECT_EQ(GetMonitor(0, true), first);     // no process: the first session with a guard
  EXPECT_EQ(GetMonitorsCount(true), 2);
  EXPECT_EQ(GetMonitorsCount(false), 2);
}

TEST_F(RoutingTest, UnidentifiedOrStoppedGuardsAreOnlyFallbacks) {
  SetSessionSource(std::make_unique<FixedSessions>(std::vector<TSessionSource::Session>{{1, true}},
                                                   std::map<DWORD, DWORD>{{100, 1}}));
  const auto silent = Client(L"A_MONITOR@u@x", false, 1, true);  // never told its process id
  const auto idle = Client(L"B_MONITOR@u@x", true, 1, false);     // interception not started
  EXPECT_EQ(GetSessionMonitor(100, true), nullptr);
  EXPECT_EQ(GetMonitor(100, true), silent);   // the first guard with interception, any session
  EXPECT_EQ(GetMonitor(100, false), idle);    // any guard: the identified one of the session
  EXPECT_EQ(GetMonitorsCount(true), 1);
  EXPECT_EQ(GetMonitorsCount(false), 2);
}

TEST_F(RoutingTest, AMonitorNameFromAProgramOutsideTheSuiteIsNoGuard) {
  SetSessionSource(std::make_unique<FixedSessions>(std::vector<TSessionSource::Session>{{1, true}},
                                                   std::map<DWORD, DWORD>{{100, 1}}));
  const auto impostor = Client(L"VTDWSENTRY_MONITOR@mallory@x", true, 1, true);
  impostor->SetTrustForTest(Trust::Foreign);
  EXPECT_EQ(GetMonitor(100, true), nullptr);
  EXPECT_EQ(GetMonitorsCount(false), 0);
  const auto guard = Client(L"VTDWSENTRY_MONITOR@alice@x", true, 1, true);
  EXPECT_EQ(GetMonitor(100, true), guard);
}

TEST_F(RoutingTest, WithoutSessionsTheFirstGuardIsAsked) {
  SetSessionSource(std::make_unique<FixedSessions>(std::vector<TSessionSource::Session>{}, std::map<DWORD, DWORD>{}));
  EXPECT_EQ(GetMonitor(100, true), nullptr);
  const auto guard = Client(L"G_MONITOR@u@x", true, 7, true);
  EXPECT_EQ(GetMonitor(100, true), guard);
}

}  // namespace
}  // namespace dw::service
