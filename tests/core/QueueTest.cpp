// The event queue end to end: this program hosts the core's queue with its callbacks, and
// queue_sender.exe processes ask it the way hooked processes do.
//
// The queue is started through the core's own objects linked into this program (core.dll exports
// no start yet); callbacks are registered through the same RegisterCallback that core.dll exports.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwchar>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "BehaviorEvents.h"
#include "CoreExports.h"
#include "Crc32.h"
#include "EventQueue.h"
#include "EventQueueName.h"
#include "EventRecord.h"
#include "Handle.h"
#include "Interception.h"
#include "MachineKey.h"
#include "OsUnit.h"
#include "QueueClient.h"
#include "RunProcess.h"

namespace {

using dw::events::MakeBehaviorRecord;
using dw::events::MakeOpenProcessRecord;

// Bounds that only end a hung run; nothing here waits for them in a passing run.
constexpr DWORD kProcessLimitMs = 60000;
constexpr auto kLimit = std::chrono::seconds(60);

// ---- The host's callbacks and what they saw. Callbacks are plain function pointers, so the state
// they share with the tests is global; each test starts from a fresh one.

struct BehaviorCall {
  int event;
  DWORD processId;
  int32_t reserved1;
  int32_t reserved2;
  bool operator==(const BehaviorCall&) const = default;
};

struct HostState {
  std::mutex lock;
  std::vector<BehaviorCall> calls;
  std::vector<std::wstring> programs;
  int inside = 0;
  int mostInside = 0;
  // Configured by the test before anything is sent.
  std::map<int, int32_t> answers;  // by event as the callback sees it; missing means 1
  int32_t onExecAnswer = 1;
  DWORD dwellMs = 0;  // how long each behaviour call lasts, to widen the window an overlap needs
  int holdEvent = -1;  // a call for this event waits for `release` after setting `entered`
  dw::ScopedHandle entered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  dw::ScopedHandle release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

HostState* host = nullptr;

int32_t WINAPI OnBehavior(BYTE event, DWORD processId, int32_t reserved1, int32_t reserved2) {
  {
    const std::lock_guard<std::mutex> guard(host->lock);
    host->calls.push_back({event, processId, reserved1, reserved2});
    host->mostInside = std::max(host->mostInside, ++host->inside);
  }
  if (event == host->holdEvent) {
    SetEvent(host->entered.Get());
    WaitForSingleObject(host->release.Get(), kProcessLimitMs);
  }
  if (host->dwellMs != 0) Sleep(host->dwellMs);
  const std::lock_guard<std::mutex> guard(host->lock);
  --host->inside;
  const auto answer = host->answers.find(event);
  return answer == host->answers.end() ? 1 : answer->second;
}

int32_t WINAPI OnExec(const wchar_t* programPath) {
  const std::lock_guard<std::mutex> guard(host->lock);
  host->programs.emplace_back(programPath);
  return host->onExecAnswer;
}

// ---- Running senders.

struct Reply {
  std::string status;
  std::vector<uint8_t> bytes;
};

struct SenderRun {
  bool ended = false;  // ended by itself, with exit code 0
  DWORD processId = 0;
  std::vector<Reply> replies;
  std::string output;
};

std::wstring SenderPath() { return dw::test::ProgramFolder() + L"queue_sender.exe"; }

SenderRun RunSender(const std::wstring& steps) {
  const dw::test::ProcessResult result = dw::test::RunProcess(L"\"" + SenderPath() + L"\" " + steps, kProcessLimitMs);
  SenderRun run;
  run.output = result.output;
  run.ended = result.started && result.exitCode == 0;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "pid") {
      words >> run.processId;
      continue;
    }
    Reply reply{first, {}};
    unsigned int byte = 0;
    while (words >> std::hex >> byte) reply.bytes.push_back(static_cast<uint8_t>(byte));
    run.replies.push_back(reply);
  }
  return run;
}

std::future<SenderRun> StartSender(const std::wstring& steps) {
  return std::async(std::launch::async, RunSender, steps);
}

template <typename Record>
std::vector<uint8_t> Bytes(const Record& record) {
  const auto* first = reinterpret_cast<const uint8_t*>(&record);
  return std::vector<uint8_t>(first, first + sizeof(record));
}

template <typename Record>
std::vector<uint8_t> Answered(Record record, uint8_t answer) {
  record.answer = answer;
  return Bytes(record);
}

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::wstring Number(unsigned long value) { return std::to_wstring(value); }

std::wstring UniqueEventName(const wchar_t* stem) {
  static LONG counter = 0;
  return std::wstring(L"dw_core_test_") + stem + L"_" + Number(GetCurrentProcessId()) + L"_" +
         Number(static_cast<unsigned long>(InterlockedIncrement(&counter)));
}

std::wstring PipePath() { return std::wstring(dw::kEventQueuePipePrefix) + dw::core::QueueName(); }

// The senders ask the queue the test names to them, as an injector names it to the hook library.
void NameQueueToSenders() {
  SetEnvironmentVariableW(L"DW_TEST_QUEUE", dw::core::QueueName().c_str());
  SetEnvironmentVariableW(L"DW_TEST_QUEUE_HOST", std::to_wstring(GetCurrentProcessId()).c_str());
}

bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

class EventQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = &state_;
    ASSERT_EQ(RegisterCallback(&OnBehavior), &OnBehavior);
    ASSERT_EQ(RegisterOnExecCallback(nullptr), nullptr);
    ASSERT_TRUE(dw::core::StartQueue());
    NameQueueToSenders();
  }

  void TearDown() override {
    SetEvent(state_.release.Get());  // a held callback must not keep the queue from stopping
    dw::core::StopQueue();
    RegisterCallback(nullptr);
    RegisterOnExecCallback(nullptr);
  }

  std::vector<BehaviorCall> Calls() {
    const std::lock_guard<std::mutex> guard(state_.lock);
    return state_.calls;
  }

  std::vector<std::wstring> Programs() {
    const std::lock_guard<std::mutex> guard(state_.lock);
    return state_.programs;
  }

  HostState state_;
};

TEST_F(EventQueueTest, BehaviorRecordIsAnsweredWithTheLowByteOfTheCallback) {
  struct Row {
    uint32_t sent;      // event number in the record
    int seen;           // what the callback gets: the low byte
    int32_t result;     // what the callback returns
    uint8_t answer;     // what comes back
  };
  const Row rows[] = {
      {1, 1, 1, 1},          {2, 2, 0, 0},        {16, 16, 255, 255},
      {7, 7, 0x12345601, 1}, {0x105, 5, -1, 255}, {9, 9, 0x100, 0},
  };
  std::wstring steps;
  for (const Row& row : rows) {
    state_.answers[row.seen] = row.result;
    steps += L"b:" + Number(row.sent) + L" ";
  }
  const SenderRun run = RunSender(steps);
  ASSERT_TRUE(run.ended) << run.output;
  ASSERT_EQ(run.replies.size(), std::size(rows)) << run.output;

  std::vector<BehaviorCall> expectedCalls;
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(run.replies[i].status, "answered") << i;
    EXPECT_EQ(run.replies[i].bytes, Answered(MakeBehaviorRecord(rows[i].sent, run.processId), rows[i].answer)) << i;
    expectedCalls.push_back({rows[i].seen, run.processId, 0, 0});
  }
  EXPECT_EQ(Calls(), expectedCalls);
}

TEST_F(EventQueueTest, RecordInAnotherProcessNameIsDeniedWithoutAsking) {
  RegisterOnExecCallback(&OnExec);
  const DWORD self = GetCurrentProcessId();
  const uint32_t events[] = {1, 252, 16};
  const DWORD claimed[] = {self, self, 4};
  std::wstring steps;
  for (size_t i = 0; i < std::size(events); ++i) steps += L"b:" + Number(events[i]) + L":" + Number(claimed[i]) + L" ";

  const SenderRun run = RunSender(steps);
  ASSERT_TRUE(run.ended) << run.output;
  ASSERT_EQ(run.replies.size(), std::size(events)) << run.output;
  for (size_t i = 0; i < std::size(events); ++i) {
    EXPECT_EQ(run.replies[i].status, "answered") << i;
    EXPECT_EQ(run.replies[i].bytes, Answered(MakeBehaviorRecord(events[i], claimed[i]), dw::kAnswerDeny)) << i;
  }
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(Programs().empty());
}

TEST_F(EventQueueTest, OpenProcessCheckAsksAbout253AndTheTarget) {
  state_.answers[253] = 0x7700 | 255;
  const DWORD targets[] = {GetCurrentProcessId(), 1234};
  const SenderRun run = RunSender(L"o:" + Number(targets[0]) + L" o:" + Number(targets[1]));
  ASSERT_TRUE(run.ended) << run.output;
  ASSERT_EQ(run.replies.size(), 2u) << run.output;
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(run.replies[i].status, "answered");
    EXPECT_EQ(run.replies[i].bytes, Answered(MakeOpenProcessRecord(targets[i]), 255));
  }
  EXPECT_EQ(Calls(), (std::vector<BehaviorCall>{{253, targets[0], 0, 0}, {253, targets[1], 0, 0}}));
}

TEST_F(EventQueueTest, WithoutCallbacksEveryRecordComesBackAllowed) {
  state_.answers[1] = 0;
  ASSERT_EQ(RegisterCallback(nullptr), nullptr);  // empties the slot the fixture filled
  const SenderRun run = RunSender(L"b:1 b:252 o:99");
  ASSERT_TRUE(run.ended) << run.output;
  ASSERT_EQ(run.replies.size(), 3u) << run.output;
  EXPECT_EQ(run.replies[0].bytes, Bytes(MakeBehaviorRecord(1, run.processId)));
  EXPECT_EQ(run.replies[1].bytes, Bytes(MakeBehaviorRecord(252, run.processId)));
  EXPECT_EQ(run.replies[2].bytes, Bytes(MakeOpenProcessRecord(99)));
  for (const Reply& reply : run.replies) EXPECT_EQ(reply.status, "answered");
  EXPECT_TRUE(Calls().empty());
}

TEST_F(EventQueueTest, ProgramStartAsksTheOnExecCallbackWithThePathFirst) {
  struct Row {
    int32_t onExec;
    uint8_t answer;
    bool behaviorAsked;
  };
  const Row rows[] = {{0, 255, false}, {1, 0, true}};
  RegisterOnExecCallback(&OnExec);
  state_.answers[252] = 0;
  for (const Row& row : rows) {
    state_.onExecAnswer = row.onExec;
    const size_t callsBefore = Calls().size();
    const SenderRun run = RunSender(L"b:252");
    ASSERT_TRUE(run.ended) << run.output;
    ASSERT_EQ(run.replies.size(), 1u) << run.output;
    EXPECT_EQ(run.replies[0].bytes, Answered(MakeBehaviorRecord(252, run.processId), row.answer));
    EXPECT_EQ(Calls().size() - callsBefore, row.behaviorAsked ? 1u : 0u);
    if (row.behaviorAsked) {
      EXPECT_EQ(Calls().back(), (BehaviorCall{252, run.processId, 0, 0}));
    }
    ASSERT_FALSE(Programs().empty());
    EXPECT_TRUE(SameTextIgnoringCase(dw::LongPath(Programs().back()), dw::LongPath(SenderPath())))
        << "asked about " << Programs().back();
  }
  EXPECT_EQ(Programs().size(), std::size(rows));
}

TEST_F(EventQueueTest, MalformedRecordsReachNoCallbackAndComeBackUnchanged) {
  RegisterOnExecCallback(&OnExec);
  state_.answers[1] = 0;
  state_.onExecAnswer = 0;
  const char* records[] = {
      "01000000" "02000000" "01000000",                    // kind 2, 12 bytes
      "01000000" "02000000" "FC000000" "00000000" "0000",  // kind 2, 18 bytes
      "01000000" "03000000" "01000000" "00000000",         // kind 3, 16 bytes
      "01000000" "03000000",                               // kind 3, 8 bytes
      "01000000" "09000000" "01000000" "00000000",         // unknown kind
      "01000000" "02010000" "01000000" "00000000",         // kind 0x102: only a whole 2 is kind 2
      "010203",                                            // too short for a kind
  };
  std::wstring steps;
  for (const char* record : records) steps += L"x:" + std::wstring(record, record + std::strlen(record)) + L" ";
  const SenderRun run = RunSender(steps);
  ASSERT_TRUE(run.ended) << run.output;
  ASSERT_EQ(run.replies.size(), std::size(records)) << run.output;
  for (size_t i = 0; i < std::size(records); ++i) {
    EXPECT_EQ(run.replies[i].status, "answered") << i;
    EXPECT_EQ(run.replies[i].bytes, FromHex(records[i])) << i;
  }
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(Programs().empty());
}

TEST_F(EventQueueTest, OversizedMessageClosesOnlyItsOwnConnection) {
  // Not something the hook sends: written straight to the pipe.
  dw::ScopedFileHandle pipe(CreateFileW(PipePath().c_str(), GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, 0,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(pipe.Valid()) << GetLastError();
  DWORD mode = PIPE_READMODE_MESSAGE;
  ASSERT_TRUE(SetNamedPipeHandleState(pipe.Get(), &mode, nullptr, nullptr));
  std::vector<uint8_t> oversized(dw::EventQueue::kMaxMessageLength + 1, 0);
  const auto record = MakeBehaviorRecord(1, GetCurrentProcessId());
  std::memcpy(oversized.data(), &record, sizeof(record));
  uint8_t answer[256] = {};
  DWORD got = 0;
  EXPECT_FALSE(TransactNamedPipe(pipe.Get(), oversized.data(), static_cast<DWORD>(oversized.size()), answer,
                                 sizeof(answer), &got, nullptr));

  state_.answers[1] = 0;
  const SenderRun run = RunSender(L"b:1");
  ASSERT_TRUE(run.ended) << run.output;
  ASSERT_EQ(run.replies.size(), 1u) << run.output;
  EXPECT_EQ(run.replies[0].bytes, Answered(MakeBehaviorRecord(1, run.processId), 0));
  EXPECT_EQ(Calls(), (std::vector<BehaviorCall>{{1, run.processId, 0, 0}}));
}

TEST_F(EventQueueTest, SendersAreAnsweredOneAtATime) {
  state_.answers = {{1, 1}, {2, 0}};
  state_.dwellMs = 5;
  constexpr int kSenders = 3;
  constexpr int kThreads = 3;
  std::vector<std::future<SenderRun>> senders;
  for (int i = 0; i < kSenders; ++i) senders.push_back(StartSender(L"threads:" + Number(kThreads) + L" b:1 b:2"));

  std::vector<DWORD> senderIds;
  for (auto& sender : senders) {
    const SenderRun run = sender.get();
    ASSERT_TRUE(run.ended) << run.output;
    ASSERT_EQ(run.replies.size(), 2u * kThreads) << run.output;
    for (size_t i = 0; i < run.replies.size(); ++i) {
      const uint32_t event = i < kThreads ? 1 : 2;
      EXPECT_EQ(run.replies[i].status, "answered");
      EXPECT_EQ(run.replies[i].bytes, Answered(MakeBehaviorRecord(event, run.processId), state_.answers[event]));
    }
    senderIds.push_back(run.processId);
  }
  const std::vector<BehaviorCall> calls = Calls();
  EXPECT_EQ(calls.size(), static_cast<size_t>(2 * kSenders * kThreads));
  for (const BehaviorCall& call : calls) {
    EXPECT_NE(std::find(senderIds.begin(), senderIds.end(), call.processId), senderIds.end());
  }
  EXPECT_EQ(state_.mostInside, 1);
}

TEST_F(EventQueueTest, StopReleasesEverySenderThatWaits) {
  state_.answers = {{1, 0}, {2, 0}, {3, 0}};
  state_.holdEvent = 1;
  const std::wstring answeredName = UniqueEventName(L"answered");
  const std::wstring againName = UniqueEventName(L"again");
  const dw::ScopedHandle answered(CreateEventW(nullptr, TRUE, FALSE, answeredName.c_str()));
  const dw::ScopedHandle again(CreateEventW(nullptr, TRUE, FALSE, againName.c_str()));

  // Idle: asked once, then keeps its connection and waits.
  auto idle = StartSender(L"b:3 signal:" + answeredName + L" wait:" + againName + L" b:3");
  ASSERT_EQ(WaitForSingleObject(answered.Get(), kProcessLimitMs), WAIT_OBJECT_0);
  // Held: its question is in the callback when the queue stops.
  auto held = StartSender(L"b:1");
  ASSERT_EQ(WaitForSingleObject(state_.entered.Get(), kProcessLimitMs), WAIT_OBJECT_0);
  // Queued: asks while the one handler thread is taken.
  auto queued = StartSender(L"b:2");

  auto stopped = std::async(std::launch::async, [] { dw::core::StopQueue(); });
  SetEvent(state_.release.Get());
  ASSERT_EQ(stopped.wait_for(kLimit), std::future_status::ready);
  SetEvent(again.Get());

  const SenderRun heldRun = held.get();
  ASSERT_TRUE(heldRun.ended) << heldRun.output;
  ASSERT_EQ(heldRun.replies.size(), 1u) << heldRun.output;
  // The decision made for it reaches it even though the queue stopped meanwhile.
  EXPECT_EQ(heldRun.replies[0].status, "answered");
  EXPECT_EQ(heldRun.replies[0].bytes, Answered(MakeBehaviorRecord(1, heldRun.processId), 0));

  // Depending on whether its question was taken before the stop, it is answered or finds the
  // queue gone (and keeps the preset allow); it never waits on.
  const SenderRun queuedRun = queued.get();
  ASSERT_TRUE(queuedRun.ended) << queuedRun.output;
  ASSERT_EQ(queuedRun.replies.size(), 1u) << queuedRun.output;
  const Reply& reply = queuedRun.replies[0];
  const bool answeredBeforeStop =
      reply.status == "answered" && reply.bytes == Answered(MakeBehaviorRecord(2, queuedRun.processId), 0);
  const bool foundNoQueue =
      reply.status == "unreachable" && reply.bytes == Bytes(MakeBehaviorRecord(2, queuedRun.processId));
  EXPECT_TRUE(answeredBeforeStop || foundNoQueue) << queuedRun.output;

  const SenderRun idleRun = idle.get();
  ASSERT_TRUE(idleRun.ended) << idleRun.output;
  ASSERT_EQ(idleRun.replies.size(), 2u) << idleRun.output;
  EXPECT_EQ(idleRun.replies[0].bytes, Answered(MakeBehaviorRecord(3, idleRun.processId), 0));
  EXPECT_EQ(idleRun.replies[1].status, "unreachable");
  EXPECT_EQ(idleRun.replies[1].bytes, Bytes(MakeBehaviorRecord(3, idleRun.processId)));
}

// The injection sweep's rounds run as the queue's tick: on the handler thread, never while a
// question is in the callback (a person may be answering it), and not after the tick is cleared.
TEST_F(EventQueueTest, TickRunsBetweenQuestionsOnlyWhileSet) {
  std::atomic<int> ticks{0};
  ASSERT_TRUE(dw::core::SetQueueTick([&ticks] { ++ticks; }, 10));
  const auto ticksReach = [&ticks](int count) {
    for (DWORD waited = 0; waited < kProcessLimitMs; waited += 10) {
      if (ticks.load() >= count) return true;
      Sleep(10);
    }
    return false;
  };
  ASSERT_TRUE(ticksReach(3));

  state_.holdEvent = 1;
  auto held = StartSender(L"b:1");
  ASSERT_EQ(WaitForSingleObject(state_.entered.Get(), kProcessLimitMs), WAIT_OBJECT_0);
  const int beforeHold = ticks.load();
  Sleep(300);  // thirty intervals: a tick on any other thread would have run meanwhile
  EXPECT_EQ(ticks.load(), beforeHold) << "a tick ran while the handler thread was in the callback";
  SetEvent(state_.release.Get());
  ASSERT_TRUE(held.get().ended);
  EXPECT_TRUE(ticksReach(beforeHold + 3)) << "the ticks did not come back after the question";

  dw::core::ClearQueueTick();
  const int cleared = ticks.load();
  Sleep(100);
  EXPECT_EQ(ticks.load(), cleared);
}

TEST_F(EventQueueTest, KeptConnectionReconnectsOnceWhenTheQueueWasMadeAnew) {
  struct Row {
    bool restart;
    const char* status;
    uint8_t answer;  // of the second question
  };
  const Row rows[] = {{true, "answered", 0}, {false, "unreachable", 1}};
  // A queue of the test's own, made anew under the same name (the core draws a new name at each
  // start, and its libraries of the earlier start have been asked out by then).
  const std::wstring name = UniqueEventName(L"queue");
  const auto denyAll = [](const dw::QueueMessage&, uint8_t* answer) { answer[0] = 0; };
  for (const Row& row : rows) {
    dw::EventQueue queue;
    ASSERT_TRUE(queue.Create(name, denyAll));
    const std::wstring answeredName = UniqueEventName(L"answered");
    const std::wstring againName = UniqueEventName(L"again");
    const dw::ScopedHandle answered(CreateEventW(nullptr, TRUE, FALSE, answeredName.c_str()));
    const dw::ScopedHandle again(CreateEventW(nullptr, TRUE, FALSE, againName.c_str()));
    auto sender = StartSender(L"queue:" + name + L" b:1 signal:" + answeredName + L" wait:" + againName + L" b:1");
    ASSERT_EQ(WaitForSingleObject(answered.Get(), kProcessLimitMs), WAIT_OBJECT_0);
    queue.Destroy();
    if (row.restart) {
      ASSERT_TRUE(queue.Create(name, denyAll));
    }
    SetEvent(again.Get());

    const SenderRun run = sender.get();
    ASSERT_TRUE(run.ended) << run.output;
    ASSERT_EQ(run.replies.size(), 2u) << run.output;
    EXPECT_EQ(run.replies[0].bytes, Answered(MakeBehaviorRecord(1, run.processId), 0));
    EXPECT_EQ(run.replies[1].status, row.status) << "restart " << row.restart;
    EXPECT_EQ(run.replies[1].bytes, Answered(MakeBehaviorRecord(1, run.processId), row.answer));
  }
}

TEST_F(EventQueueTest, WithoutAQueueEveryQuestionKeepsThePresetAllow) {
  dw::core::StopQueue();
  const SenderRun run = RunSender(L"b:1 o:5");
  ASSERT_TRUE(run.ended) << run.output;
  ASSERT_EQ(run.replies.size(), 2u) << run.output;
  EXPECT_EQ(run.replies[0].status, "unreachable");
  EXPECT_EQ(run.replies[0].bytes, Bytes(MakeBehaviorRecord(1, run.processId)));
  EXPECT_EQ(run.replies[1].status, "unreachable");
  EXPECT_EQ(run.replies[1].bytes, Bytes(MakeOpenProcessRecord(5)));
}

TEST_F(EventQueueTest, TheHostProcessNeverWaitsOnItsOwnQueue) {
  state_.answers[1] = 0;
  state_.holdEvent = 1;  // were the question sent, it would wait here until the test ends
  dw::hook::EventQueueClient client;
  client.Configure(dw::core::QueueName().c_str(), GetCurrentProcessId());
  auto record = MakeBehaviorRecord(1, GetCurrentProcessId());
  EXPECT_EQ(client.Send(&record, sizeof(record)), dw::hook::QueueStatus::OwnProcess);
  EXPECT_EQ(Bytes(record), Bytes(MakeBehaviorRecord(1, GetCurrentProcessId())));
  EXPECT_TRUE(Calls().empty());
}

TEST_F(EventQueueTest, TheQueueNameCannotBeTakenByAnotherServer) {
  // Ours runs: a second server of the same name is refused.
  dw::EventQueue second;
  EXPECT_FALSE(second.Create(dw::core::QueueName(), nullptr));

  // Someone else made the pipe of a name it can compute first: the core starts under a name of its
  // own all the same, drawn anew at each start.
  const std::wstring first = dw::core::QueueName();
  dw::core::StopQueue();
  dw::ScopedFileHandle squatter(CreateNamedPipeW((std::wstring(dw::kEventQueuePipePrefix) + dw::EventQueueName()).c_str(),
                                                 PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, PIPE_UNLIMITED_INSTANCES, 64,
                                                 64, 0, nullptr));
  ASSERT_TRUE(squatter.Valid()) << GetLastError();
  ASSERT_TRUE(dw::core::StartQueue());
  const std::wstring again = dw::core::QueueName();
  EXPECT_EQ(again.rfind(std::wstring(dw::EventQueueName()) + L"_", 0), 0u) << again;
  EXPECT_EQ(again.size(), dw::kEventQueueNameLength + 17);
  EXPECT_NE(again, first);
}

TEST_F(EventQueueTest, PipeRefusesTheNetworkAndLetsOtherProcessesOnlyTalk) {
  dw::ScopedFileHandle pipe(CreateFileW(PipePath().c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(pipe.Valid()) << GetLastError();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(pipe.Get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  const dw::ScopedLocalMemory owner(descriptor);
  ASSERT_NE(dacl, nullptr);

  BYTE networkSid[SECURITY_MAX_SID_SIZE];
  BYTE everyoneSid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(networkSid);
  ASSERT_TRUE(CreateWellKnownSid(WinNetworkSid, nullptr, networkSid, &size));
  size = sizeof(everyoneSid);
  ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, everyoneSid, &size));

  // A deny entry is only sure to win when it comes before every allow entry.
  void* first = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &first));
  const auto* deny = static_cast<const ACCESS_DENIED_ACE*>(first);
  ASSERT_EQ(deny->Header.AceType, ACCESS_DENIED_ACE_TYPE);
  EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&deny->SidStart), networkSid));
  EXPECT_EQ(deny->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));

  bool everyoneFound = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &entry));
    const auto* allow = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if (allow->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    if (!EqualSid(const_cast<DWORD*>(&allow->SidStart), everyoneSid)) continue;
    everyoneFound = true;
    const DWORD talk = FILE_READ_DATA | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
    EXPECT_EQ(allow->Mask & talk, talk);
    // Adding an instance would let it answer for the core; changing the DACL would undo all this.
    EXPECT_EQ(allow->Mask & (FILE_CREATE_PIPE_INSTANCE | WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_ALL | GENERIC_WRITE), 0u);
  }
  EXPECT_TRUE(everyoneFound);
}

TEST(EventQueueName, IsTheSeededCrcOfTheMachineKeyInUpperCaseHex) {
  const std::wstring name = dw::EventQueueName();
  ASSERT_EQ(name.size(), dw::kEventQueueNameLength);
  EXPECT_EQ(name.substr(0, 3), L"vt_");
  for (wchar_t digit : name.substr(3)) EXPECT_TRUE(std::wcschr(L"0123456789ABCDEF", digit) != nullptr) << name;

  // The same name every call, and the one the key gives.
  EXPECT_EQ(dw::EventQueueName(), dw::EventQueueName());
  wchar_t fromKey[dw::kEventQueueNameLength + 1];
  ASSERT_TRUE(dw::EventQueueNameFor(dw::MachineKey(), fromKey));
  EXPECT_EQ(name, fromKey);

  // The key enters as single-byte text: an ASCII key's CRC is that of its bytes.
  const std::string key = "55274-640-2673064-23950";
  wchar_t computed[dw::kEventQueueNameLength + 1];
  ASSERT_TRUE(dw::EventQueueNameFor(std::wstring(key.begin(), key.end()), computed));
  wchar_t expected[dw::kEventQueueNameLength + 1];
  std::swprintf(expected, std::size(expected), L"vt_%08lX",
                static_cast<unsigned long>(dw::Crc32Update(dw::kEventQueueCrcSeed, key.data(), key.size())));
  EXPECT_STREQ(computed, expected);
}

}  // namespace
