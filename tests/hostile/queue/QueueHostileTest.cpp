// Hostile programs against the hook library's unhook signal and the event queue, with the real
// core.dll and vthook.dll in a suite folder of their own and the attacker (queue_attacker.exe) and
// the victims (the core tests' actor) in the test's folder. This test is the host: it loads the
// core, answers its questions and starts and stops interception.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cwchar>
#include <string>
#include <vector>

#include "CoreApi.h"
#include "EventQueueName.h"
#include "Handle.h"
#include "HookReady.h"
#include "HostileQueueSupport.h"
#include "Polling.h"
#include "Question.h"

namespace {

using dw::test::Question;
using namespace hostile;

constexpr BYTE kEventDialer = 1;
constexpr BYTE kEventNewProcess = 252;
// A question of a hooked process gets its answer this fast while another process floods the queue.
constexpr ULONGLONG kPromptMs = 15000;

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

struct HostState {
  std::mutex lock;
  std::vector<Question> questions;
  std::atomic<bool> holdDial{false};  // a host that takes the dial question and never answers
  dw::ScopedHandle release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};
HostState state;

int32_t WINAPI OnBehavior(BYTE event, DWORD processId, int32_t, int32_t) {
  {
    const std::lock_guard<std::mutex> guard(state.lock);
    state.questions.push_back({event, processId});
  }
  if (event != kEventDialer) return 1;
  if (state.holdDial) WaitForSingleObject(state.release.Get(), kLimitMs * 2);
  return 0;  // every dial is denied
}

bool Asked(DWORD processId, BYTE event) {
  const std::lock_guard<std::mutex> guard(state.lock);
  return std::find(state.questions.begin(), state.questions.end(), Question{event, processId}) != state.questions.end();
}

// The suite's core, loaded by its full path as a host in another folder loads it.
class Core {
 public:
  Core() {
    registerCallback_ = Export<dw::core::RegisterCallbackFn>(module_.Get(), "RegisterCallback");
    startIds_ = Export<dw::core::StartIDSFn>(module_.Get(), "StartIDS");
    stopIds_ = Export<dw::core::StopIDSFn>(module_.Get(), "StopIDS");
    if (registerCallback_ != nullptr) registerCallback_(&OnBehavior);
  }
  ~Core() {
    SetEvent(state.release.Get());
    if (running_) stopIds_();
    if (registerCallback_ != nullptr) registerCallback_(nullptr);
  }
  bool Complete() const { return registerCallback_ != nullptr && startIds_ != nullptr && stopIds_ != nullptr; }
  int32_t Start() {
    running_ = true;
    return startIds_();
  }
  int32_t Stop() {
    running_ = false;
    return stopIds_();
  }

 private:
  dw::ScopedModule module_{LoadLibraryW((SuiteFolder() + L"core.dll").c_str())};
  dw::core::RegisterCallbackFn registerCallback_ = nullptr;
  dw::core::StartIDSFn startIds_ = nullptr;
  dw::core::StopIDSFn stopIds_ = nullptr;
  bool running_ = false;
};

class HostileQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      const std::lock_guard<std::mutex> guard(state.lock);
      state.questions.clear();
    }
    state.holdDial = false;
    ResetEvent(state.release.Get());
    ASSERT_TRUE(core_.Complete());
  }

  // A dialer started now (found by the core's sweep) is hooked, asks about itself and its dial, and
  // gets the host's answer: the dial denied, the process left running to its normal end.
  void ExpectDialerAsksTheHost(const char* what) {
    const Started dialer(Actor(L"dial 1"));
    ASSERT_NE(dialer.Id(), 0u) << what;
    EXPECT_EQ(dialer.ExitCode(), kActorNormalExit) << what << ": " << dialer.Output();
    EXPECT_TRUE(Asked(dialer.Id(), kEventNewProcess)) << what;
    EXPECT_TRUE(Asked(dialer.Id(), kEventDialer)) << what;
    EXPECT_EQ(dialer.Printed("dial"), kDialDenied) << what << ": " << dialer.Output();
  }

  Core core_;
};

// Unhook events named after the pids that come next (and after one process already running)
// were refused as "made by someone else", and set ones would have taken the library out at once.
// Neither matters now: the signal is an unnamed event the injector places in the process.
TEST_F(HostileQueue, PreCreatedUnhookNamesDoNotKeepTheLibraryOut) {
  const std::wstring until = UniqueName(L"until");
  const std::wstring go = UniqueName(L"go");
  const dw::ScopedHandle finish(CreateEventW(nullptr, TRUE, FALSE, until.c_str()));
  const dw::ScopedHandle dialNow(CreateEventW(nullptr, TRUE, FALSE, go.c_str()));
  // A process started before interception: the attacker names its unhook event first.
  const Started early(Actor(L"dial 1 after=" + go));
  ASSERT_NE(early.Id(), 0u);
  const DWORD first = early.Id() > 400 ? early.Id() - 400 : 4;
  Started attacker(Attacker(L"precreate " + std::to_wstring(first) + L" " + std::to_wstring(early.Id() + 4000) +
                            L" " + until));
  ASSERT_TRUE(dwtest::WaitFor(
      [&] {
        return dw::ScopedHandle(OpenEventW(SYNCHRONIZE, FALSE, (L"vt_unhook_" + std::to_wstring(early.Id())).c_str()))
            .Valid();
      },
      kLimitMs))
      << attacker.Output();

  EXPECT_EQ(core_.Start(), 1);
  ASSERT_TRUE(dw::test::AwaitHookReady(early.Id(), kLimitMs)) << "the library stayed out of the running process";
  SetEvent(dialNow.Get());
  EXPECT_EQ(early.ExitCode(), kActorNormalExit) << early.Output();
  EXPECT_TRUE(Asked(early.Id(), kEventDialer));
  EXPECT_EQ(early.Printed("dial"), kDialDenied) << early.Output();
  // Processes started afterwards, within the range of pids the attacker named.
  for (int i = 0; i < 3; ++i) ExpectDialerAsksTheHost("a process started after the names were taken");

  SetEvent(finish.Get());
  EXPECT_EQ(attacker.ExitCode(), kAttackerNormalExit) << attacker.Output();
  EXPECT_GT(attacker.Printed("held"), 0) << attacker.Output();
  EXPECT_EQ(core_.Stop(), 1);
}

// A squatter serves the fixed name and every name it can compute before interception starts, and
// answers 255 ("end the process") to whatever it hears.
TEST_F(HostileQueue, SquatterOnComputableNamesNeitherBlocksTheStartNorHearsAQuestion) {
  const std::wstring until = UniqueName(L"until");
  const std::wstring ready = UniqueName(L"ready");
  const dw::ScopedHandle finish(CreateEventW(nullptr, TRUE, FALSE, until.c_str()));
  const dw::ScopedHandle squatting(CreateEventW(nullptr, TRUE, FALSE, ready.c_str()));
  Started squatter(Attacker(L"squat " + until + L" " + ready));
  ASSERT_EQ(WaitForSingleObject(squatting.Get(), kLimitMs), WAIT_OBJECT_0) << squatter.Output();

  EXPECT_EQ(core_.Start(), 1) << "a squatter kept interception from starting";
  for (int i = 0; i < 2; ++i) ExpectDialerAsksTheHost("a dialer beside the squatter");
  // Stopped and started again while the squatter still holds its names: the new start works too.
  EXPECT_EQ(core_.Stop(), 1);
  EXPECT_EQ(core_.Start(), 1) << "a squatter kept the second start from working";
  ExpectDialerAsksTheHost("a dialer after the second start");

  SetEvent(finish.Get());
  EXPECT_EQ(squatter.ExitCode(), kAttackerNormalExit) << squatter.Output();
  EXPECT_EQ(squatter.Printed("questions"), 0) << "the squatter heard a question: " << squatter.Output();
  EXPECT_EQ(core_.Stop(), 1);
}

// A process of the host's user adds instances of its own to the running queue (it read the name
// from a hooked process) and answers 255: a hooked process that reaches one of them sees that its
// server is not the host, leaves it and asks the host.
TEST_F(HostileQueue, InstancesAddedToTheRunningQueueHearNoQuestion) {
  ASSERT_EQ(core_.Start(), 1);
  const std::wstring never = UniqueName(L"never");
  const dw::ScopedHandle neverSet(CreateEventW(nullptr, TRUE, FALSE, never.c_str()));
  const Started holder(Actor(L"hold " + never));
  ASSERT_TRUE(dw::test::AwaitHookReady(holder.Id(), kLimitMs));
  const std::wstring queue = HandedQueueName(holder.Id());
  ASSERT_FALSE(queue.empty());

  const std::wstring until = UniqueName(L"until");
  const std::wstring ready = UniqueName(L"ready");
  const dw::ScopedHandle finish(CreateEventW(nullptr, TRUE, FALSE, until.c_str()));
  const dw::ScopedHandle squatting(CreateEventW(nullptr, TRUE, FALSE, ready.c_str()));
  Started squatter(Attacker(L"squat " + until + L" " + ready + L" " + queue));
  const HANDLE waits[] = {squatting.Get(), squatter.Process()};
  if (WaitForMultipleObjects(2, waits, FALSE, kLimitMs) != WAIT_OBJECT_0) {
    // The system refused it the instances (where the pipe's access list holds): nothing to hear.
    EXPECT_FALSE(squatter.Running());
  }
  for (int i = 0; i < 4; ++i) ExpectDialerAsksTheHost("a dialer beside the added instances");

  SetEvent(finish.Get());
  squatter.ExitCode();
  EXPECT_LE(squatter.Printed("questions"), 0) << "an added instance heard a question: " << squatter.Output();
  SetEvent(neverSet.Get());
  EXPECT_EQ(core_.Stop(), 1);
}

// A process that opens as many connections to the queue as it can (it learnt the name from a hooked
// process's memory, as any program of the same user can) holds no more than its share.
TEST_F(HostileQueue, FlooderIsCappedAndOtherQuestionsAreStillAnsweredPromptly) {
  ASSERT_EQ(core_.Start(), 1);
  const std::wstring until = UniqueName(L"until");
  const std::wstring go = UniqueName(L"go");
  const dw::ScopedHandle finish(CreateEventW(nullptr, TRUE, FALSE, until.c_str()));
  const dw::ScopedHandle flooded(CreateEventW(nullptr, TRUE, FALSE, (until + L"_flooded").c_str()));
  const dw::ScopedHandle dialNow(CreateEventW(nullptr, TRUE, FALSE, go.c_str()));
  const Started dialer(Actor(L"dial 1 after=" + go));
  ASSERT_TRUE(dw::test::AwaitHookReady(dialer.Id(), kLimitMs));
  const std::wstring queue = HandedQueueName(dialer.Id());
  ASSERT_FALSE(queue.empty());

  Started flooder(Attacker(L"flood " + queue + L" 256 " + until));
  ASSERT_EQ(WaitForSingleObject(flooded.Get(), kLimitMs * 2), WAIT_OBJECT_0) << flooder.Output();
  // While the flooder keeps its connections, a hooked process asks and is answered at once.
  const ULONGLONG began = GetTickCount64();
  SetEvent(dialNow.Get());
  EXPECT_EQ(dialer.ExitCode(), kActorNormalExit) << dialer.Output();
  EXPECT_LT(GetTickCount64() - began, kPromptMs);
  EXPECT_TRUE(Asked(dialer.Id(), kEventDialer));
  EXPECT_EQ(dialer.Printed("dial"), kDialDenied) << dialer.Output();
  ExpectDialerAsksTheHost("a process started while the flooder holds its connections");

  SetEvent(finish.Get());
  EXPECT_EQ(flooder.ExitCode(), kAttackerNormalExit) << flooder.Output();
  const long long answered = flooder.Printed("answered");
  EXPECT_GE(answered, 1) << flooder.Output();
  EXPECT_LE(answered, 4) << "beyond its cap a connection must be refused: " << flooder.Output();
  EXPECT_EQ(core_.Stop(), 1);
}

// A host that takes the question and never answers: the hook's client gives up after its bound
// (the library's real bound is 90 s, beyond the 60 s the service waits for a guard; this sender is
// the same client built with a 3 s bound) and leaves the record as it was, from which the library
// denies a dial (the same path as a host that is not there at all, shown in QueueHostGoneTest).
// Other hooked processes are not stuck behind it for ever either: the held question is released.
TEST_F(HostileQueue, HostThatNeverAnswersIsGivenUpAfterTheBound) {
  ASSERT_EQ(core_.Start(), 1);
  const std::wstring never = UniqueName(L"never");
  const dw::ScopedHandle neverSet(CreateEventW(nullptr, TRUE, FALSE, never.c_str()));
  const Started holder(Actor(L"hold " + never));
  ASSERT_TRUE(dw::test::AwaitHookReady(holder.Id(), kLimitMs));
  const std::wstring queue = HandedQueueName(holder.Id());
  ASSERT_FALSE(queue.empty());

  state.holdDial = true;
  const ULONGLONG began = GetTickCount64();
  const auto run = dw::test::RunProcess(Quoted(L"queue_sender_shortwait.exe") + L" queue:" + queue + L" b:1", kLimitMs);
  const ULONGLONG took = GetTickCount64() - began;
  ASSERT_TRUE(run.started);
  EXPECT_NE(run.output.find("timedout 01 "), std::string::npos) << run.output;
  EXPECT_GE(took, 2500u);
  EXPECT_LT(took, 30000u);

  SetEvent(state.release.Get());
  state.holdDial = false;
  ExpectDialerAsksTheHost("a dialer once the held question was let go");
  EXPECT_EQ(core_.Stop(), 1);
}

}  // namespace

// Names an injector or the library once used for each process: the mutex that serialised its
// injectors (held, each injection waited its 7 s time-out), the library's ready event (set, a child
// ran before its hooks were in) and the sign of a load by a child's own first thread (made, a
// library loaded by a remote thread waited 7 s for its data in its entry point and then ran
// without it). None is used any more: with each held for the pids that come next, a process found
// by the sweep and a child started by a hooked parent are hooked and ask, promptly, and the child,
// which dials at its first instruction without waiting for anything, is denied.
TEST_F(HostileQueue, PreCreatedInjectionNamesNeitherDelayNorReleaseAProcess) {
  // Well below the 7 s each name used to cost, and generous for a start under Wine.
  constexpr ULONGLONG kPromptStartMs = 5000;
  // A 64-bit suite hands 32-bit processes to its 32-bit injector: those are attacked too, when the
  // i686 build's parts are there and this machine runs 32-bit code.
  std::vector<const wchar_t*> programs{L"interception_actor.exe"};
  if (sizeof(void*) == 8 && GetFileAttributesW((SuiteFolder() + L"vtinject32.exe").c_str()) != INVALID_FILE_ATTRIBUTES &&
      dw::test::RunProcess(Quoted(L"interception_actor32.exe"), kLimitMs).started) {
    programs.push_back(L"interception_actor32.exe");
  }
  EXPECT_EQ(core_.Start(), 1);
  for (const wchar_t* kind : {L"inject", L"ready", L"loading"}) {
    const std::string what(kind, kind + wcslen(kind));
    const std::wstring until = UniqueName(L"until");
    const dw::ScopedHandle finish(CreateEventW(nullptr, TRUE, FALSE, until.c_str()));
    const dw::ScopedHandle held(CreateEventW(nullptr, TRUE, FALSE, (until + L"_held").c_str()));
    // The attacker's own pid tells where the pids of the next processes lie.
    Started attacker(Attacker(std::wstring(L"names ") + kind + L" 0 0 " + until));
    ASSERT_NE(attacker.Id(), 0u) << what;
    attacker.End();
    const DWORD base = attacker.Id();
    Started taker(Attacker(std::wstring(L"names ") + kind + L" " + std::to_wstring(base > 400 ? base - 400 : 4) + L" " +
                           std::to_wstring(base + 4000) + L" " + until));
    ASSERT_EQ(WaitForSingleObject(held.Get(), kLimitMs), WAIT_OBJECT_0) << what << ": " << taker.Output();
    ASSERT_GT(taker.Printed("held"), 0) << what << ": " << taker.Output();

    for (const wchar_t* program : programs) {
      const std::string where = what + " " + std::string(program, program + wcslen(program));
      // Found by the sweep (this process carries no library): it waits until it is hooked, then dials.
      const ULONGLONG began = GetTickCount64();
      const Started dialer(Quoted(program) + L" dial 1");
      ASSERT_NE(dialer.Id(), 0u) << where;
      EXPECT_TRUE(dwtest::WaitFor([&] { return !dialer.Running(); }, kLimitMs)) << where;
      EXPECT_LT(GetTickCount64() - began, kPromptStartMs) << where << ": the sweep's injection was held up";
      EXPECT_EQ(dialer.ExitCode(), kActorNormalExit) << where << ": " << dialer.Output();
      EXPECT_TRUE(Asked(dialer.Id(), kEventNewProcess)) << where << ": the library ran without its data";
      EXPECT_TRUE(Asked(dialer.Id(), kEventDialer)) << where;
      EXPECT_EQ(dialer.Printed("dial"), kDialDenied) << where << ": " << dialer.Output();

      // A child of a hooked (64-bit where the suite is) parent, dialing at once: only hooks in
      // place before its first instruction can see that dial.
      const Started parent(Actor(std::wstring(L"spawn ") + program + L" dial 1 now"));
      ASSERT_NE(parent.Id(), 0u) << where;
      EXPECT_TRUE(dwtest::WaitFor([&] { return !parent.Running(); }, kLimitMs)) << where;
      EXPECT_EQ(parent.ExitCode(), kActorNormalExit) << where << ": " << parent.Output();
      EXPECT_TRUE(Asked(parent.Id(), kEventNewProcess)) << where << ": the parent was never hooked";
      const long long child = parent.Printed("child");
      ASSERT_GT(child, 0) << where << ": " << parent.Output();
      EXPECT_EQ(parent.Printed("childexit"), static_cast<long long>(kActorNormalExit)) << where << ": " << parent.Output();
      EXPECT_LT(parent.Printed("childms"), static_cast<long long>(kPromptStartMs)) << where << ": " << parent.Output();
      EXPECT_TRUE(Asked(static_cast<DWORD>(child), kEventNewProcess)) << where;
      EXPECT_TRUE(Asked(static_cast<DWORD>(child), kEventDialer)) << where << ": the child ran before its hooks";
      EXPECT_EQ(parent.Printed("dial"), kDialDenied) << where << ": " << parent.Output();
    }

    SetEvent(finish.Get());
    EXPECT_EQ(taker.ExitCode(), kAttackerNormalExit) << what << ": " << taker.Output();
  }
  EXPECT_EQ(core_.Stop(), 1) << "a library stayed in a process after the stop";
}
