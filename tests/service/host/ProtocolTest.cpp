// The pipe transport and the command protocol, spoken by a client written from the protocol alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConsoleService.h"
#include "PipeClient.h"
#include "Polling.h"
#include "RunProcess.h"

namespace dwtest {
namespace {

class ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.Ready()); }
  ConsoleService service_;
};

TEST_F(ProtocolTest, TwoPipesMakeOneClientWithItsName) {
  PipeClient client;
  ASSERT_TRUE(client.Connect(L"TESTER@alice@box"));
  EXPECT_EQ(client.Request(70), L"1");
  EXPECT_EQ(client.Request(71, {L"0"}), L"TESTER@alice@box");
  EXPECT_EQ(client.Request(98, {L"0"}), L"TESTER");
  EXPECT_EQ(client.Request(99, {L"0"}), L"alice");
  EXPECT_EQ(client.Request(100, {L"0"}), L"box");
  const auto connected = client.Request(72, {L"0"});
  ASSERT_TRUE(connected);
  EXPECT_GT(std::stoll(*connected), 1700000000);
}

TEST_F(ProtocolTest, PartsAreAnsweredOkUntilTheLastOne) {
  PipeClient client;
  ASSERT_TRUE(client.Connect(L"PARTS@u@x"));
  const auto replies = client.Send(95, {L"a.dll|vthost.exe|c.dll"});
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], L"a.dll,c.dll");
  // Four parts: "Ok" for each leading one, then the reply of the whole request.
  const auto four = client.Send(139, {L"33", L"C:\\X.EXE", L"7", L"1"});
  ASSERT_EQ(four.size(), 4u);
  EXPECT_EQ(four[0], L"Ok");
  EXPECT_EQ(four[1], L"Ok");
  EXPECT_EQ(four[2], L"Ok");
  EXPECT_EQ(four[3], L"0");  // no IDS log is open
  // A part beyond its count gets no reply and leaves the request alone.
  ASSERT_TRUE(client.SendPart(95, 4, 3, L"x"));
  EXPECT_FALSE(client.ReadReply(500));
  EXPECT_EQ(client.Request(101, {L"0"}), L"0");
  EXPECT_EQ(client.Request(101, {std::to_wstring(service_.ProcessId())}), L"0");  // not its own process
  EXPECT_EQ(client.Request(101, {std::to_wstring(GetCurrentProcessId())}), L"-1");
}

TEST_F(ProtocolTest, OnlyTheJobsOwnerStopsAnUpdateJob) {
  PipeClient client;
  ASSERT_TRUE(client.Connect(L"JOBS@u@x"));
  EXPECT_EQ(client.Request(92), L"0");  // no job runs
  EXPECT_EQ(client.Request(56), L"-1");  // not the owner: true, and nothing is stopped
  EXPECT_EQ(client.Request(92), L"0");
}

TEST_F(ProtocolTest, UnknownAndReservedCodesReplyEmpty) {
  PipeClient client;
  ASSERT_TRUE(client.Connect(L"CODES@u@x"));
  for (uint8_t code : {uint8_t{16}, uint8_t{22}, uint8_t{0}, uint8_t{200}, uint8_t{255}, uint8_t{94}}) {
    EXPECT_EQ(client.Request(code, {L"whatever"}), L"") << int(code);
  }
}

TEST_F(ProtocolTest, AMalformedRequestEndsThatClientOnly) {
  PipeClient broken;
  ASSERT_TRUE(broken.Connect(L"BROKEN@u@x"));
  PipeClient healthy;
  ASSERT_TRUE(healthy.Connect(L"HEALTHY@u@x"));
  EXPECT_EQ(healthy.Request(70), L"2");
  EXPECT_FALSE(broken.Request(71, {L"not a number"}, 3000));
  EXPECT_FALSE(broken.Request(70, {}, 1000));
  EXPECT_EQ(healthy.Request(70), L"1");
  EXPECT_TRUE(service_.Running());
}

TEST_F(ProtocolTest, ARequestOfTooManyPartsEndsThatClientOnly) {
  PipeClient greedy;
  ASSERT_TRUE(greedy.Connect(L"GREEDY@u@x"));
  PipeClient healthy;
  ASSERT_TRUE(healthy.Connect(L"HEALTHY@u@x"));
  ASSERT_TRUE(greedy.SendPart(70, 1, 17, L"x"));
  EXPECT_FALSE(greedy.ReadReply(3000));
  EXPECT_FALSE(greedy.Request(70, {}, 1000));
  EXPECT_EQ(healthy.Request(70), L"1");
}

TEST_F(ProtocolTest, SilentAndHalfPairedClientsLockNobodyOut) {
  // More silent openers than idle instances, and half pairs: a real client still gets in at once.
  std::vector<dw::ScopedFileHandle> silent;
  for (int i = 0; i < 5; ++i) {
    for (int attempt = 0; attempt < 20 && !(silent.size() > static_cast<size_t>(i)); ++attempt) {
      dw::ScopedFileHandle pipe(
          CreateFileW(kServicePipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      if (pipe) silent.push_back(std::move(pipe));
      else WaitNamedPipeW(kServicePipe, 500);
    }
    ASSERT_EQ(silent.size(), static_cast<size_t>(i + 1));
  }
  std::vector<OpenedPipe> halves;
  for (int i = 0; i < 3; ++i) {
    halves.push_back(OpenRole(L"HALF" + std::to_wstring(i) + L"@u@x_CONTROL"));
    EXPECT_EQ(halves.back().reply, L"Connected") << i;
  }
  PipeClient client;
  ASSERT_TRUE(client.Connect(L"REAL@u@x"));
  EXPECT_EQ(client.Request(70), L"1");
  // One process keeps at most four half pairs waiting.
  halves.push_back(OpenRole(L"HALF3@u@x_CONTROL"));
  EXPECT_EQ(halves.back().reply, L"Connected");
  EXPECT_EQ(OpenRole(L"HALF4@u@x_CONTROL", 2000).reply, L"");

  // The service lets go of silent openers after a few seconds, and of half pairs a little later.
  Sleep(12000);
  char byte = 0;
  DWORD read = 0;
  for (const auto& pipe : silent) EXPECT_FALSE(ReadFile(pipe.Get(), &byte, 1, &read, nullptr));
  EXPECT_EQ(OpenRole(L"HALF0@u@x_MESSAGE").reply, L"Connected");
  EXPECT_EQ(client.Request(70), L"1");  // the late second pipe made no client of the expired half
}

TEST_F(ProtocolTest, OneProcessTakesNoMoreThanItsCapAndIsServedAgainOnceItLetsGo) {
  // Clients of one pipe each, until the service takes no more from this process: it stops at the
  // process's cap of four complete connections, far below the pipe's instances.
  std::vector<OpenedPipe> taken;
  for (int i = 0; i < 120; ++i) {
    OpenedPipe client = OpenRole(L"D" + std::to_wstring(i) + L"@u@x_DYNAMICCONTROL", 3000);
    if (client.reply != L"Connected") break;
    taken.push_back(std::move(client));
  }
  EXPECT_EQ(taken.size(), 4u);
  taken.clear();
  // Once the handlers of the closed ones have ended, the process gets in again.
  PipeClient client;
  ASSERT_TRUE(WaitFor([&] { return client.Connect(L"AFTERWARDS@u@x"); }, 5000));
  EXPECT_EQ(client.Request(70), L"1");
  EXPECT_TRUE(service_.Running());
}

TEST_F(ProtocolTest, RoleNamesPairPipesAndUnknownRolesAreClosed) {
  // Control only: a handler at once.
  PipeClient dynamic;
  ASSERT_TRUE(dynamic.Connect(L"DYN@u@x", true));
  EXPECT_EQ(dynamic.Request(70), L"1");
  // Half a client is not listed until its second pipe arrives.
  auto control = OpenRole(L"HALF@u@x_CONTROL");
  EXPECT_EQ(control.reply, L"Connected");
  EXPECT_EQ(dynamic.Request(70), L"1");
  auto message = OpenRole(L"HALF@u@x_MESSAGE");
  EXPECT_EQ(message.reply, L"Connected");
  EXPECT_EQ(dynamic.Request(70), L"2");
  EXPECT_EQ(dynamic.Request(71, {L"1"}), L"HALF@u@x");
  // No role suffix: closed without a reply.
  auto nameless = OpenRole(L"NOBODY");
  EXPECT_EQ(nameless.reply, L"");
  EXPECT_EQ(dynamic.Request(70), L"2");
}

TEST_F(ProtocolTest, TerminatingAClientAsksItToCloseAndItGoes) {
  PipeClient target;
  ASSERT_TRUE(target.Connect(L"TARGET@u@x"));
  PipeClient admin;
  ASSERT_TRUE(admin.Connect(L"ADMIN@u@x"));
  EXPECT_EQ(admin.Request(70), L"2");
  // The target answers the close message by closing its control pipe, as the framework does.
  target.SetAnswer([&](const std::wstring&) { return L"0"; });
  EXPECT_EQ(admin.Request(73, {L"0"}, 15000), L"0");  // the target did not leave within 5 s
  auto messages = target.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0], std::wstring(1, CodeUnit(27)) + L"|1|");
  target.Close();
  for (int i = 0; i < 100 && admin.Request(70) != L"1"; ++i) Sleep(50);
  EXPECT_EQ(admin.Request(70), L"1");
  EXPECT_EQ(admin.Request(73, {L"9"}), L"-1");  // no such index: nothing to close
}

TEST_F(ProtocolTest, AClientThatNeverAnswersTheCloseMessageIsEndedAllTheSame) {
  PipeClient target;
  ASSERT_TRUE(target.Connect(L"STUBBORN@u@x"));
  PipeClient admin;
  ASSERT_TRUE(admin.Connect(L"ADMIN@u@x"));
  dw::ScopedHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  target.SetAnswer([&](const std::wstring&) {
    WaitForSingleObject(release.Get(), 60000);
    return std::wstring(L"0");
  });
  // The close message waits 5 s for its answer; the connection is ended then, and the handler goes.
  EXPECT_EQ(admin.Request(73, {L"0"}, 30000), L"-1");
  SetEvent(release.Get());
  EXPECT_EQ(admin.Request(70), L"1");
  EXPECT_FALSE(target.Request(70, {}, 2000));
}

TEST_F(ProtocolTest, MonitorsAreNotClosedByOthers) {
  PipeClient guard;
  ASSERT_TRUE(guard.Connect(L"VTDWSENTRY_MONITOR@u@x"));
  PipeClient other;
  ASSERT_TRUE(other.Connect(L"OTHER@u@x"));
  EXPECT_EQ(other.Request(73, {L"0"}), L"-1");
  EXPECT_EQ(other.Request(70), L"2");
  EXPECT_TRUE(guard.Messages().empty());
}

}  // namespace
}  // namespace dwtest
