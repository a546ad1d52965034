// The hook library end to end: probe processes load vthook.dll, make hooked calls and ask the event
// queue this test serves; the test checks the questions in order and what the calls returned.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cwchar>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "CoreExports.h"
#include "Handle.h"
#include "Interception.h"
#include "Question.h"
#include "RunProcess.h"
#include "ScratchFolder.h"

namespace {

constexpr DWORD kProcessLimitMs = 30000;
constexpr auto kPollLimit = std::chrono::seconds(30);
constexpr int kProbeNormalExit = 3;

using dw::test::Question;

struct HostState {
  std::mutex lock;
  std::vector<Question> questions;
  std::map<int, int32_t> answers;  // by event; missing means allow
  std::atomic<DWORD> slowAnswerForCmdMs{0};  // how long a question of a cmd.exe process waits for its answer
};

HostState* host = nullptr;

bool IsCmd(DWORD processId) {
  const dw::ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  wchar_t path[MAX_PATH] = {};
  DWORD length = MAX_PATH;
  if (!process || !QueryFullProcessImageNameW(process.Get(), 0, path, &length)) return false;
  const std::wstring_view name(path, length);
  return name.size() >= 8 && _wcsicmp(name.substr(name.size() - 8).data(), L"\\cmd.exe") == 0;
}

int32_t WINAPI OnBehavior(BYTE event, DWORD processId, int32_t, int32_t) {
  if (host->slowAnswerForCmdMs != 0 && IsCmd(processId)) Sleep(host->slowAnswerForCmdMs);
  const std::lock_guard<std::mutex> guard(host->lock);
  host->questions.push_back({event, processId});
  const auto answer = host->answers.find(event);
  return answer == host->answers.end() ? 1 : answer->second;
}

struct Call {
  std::string what;
  long long result;
  unsigned long error;
};

struct ProbeRun {
  DWORD exitCode = 0;
  DWORD processId = 0;
  std::vector<Call> calls;
  std::string output;
};

ProbeRun RunProgram(const wchar_t* program, const std::wstring& arguments) {
  const auto result =
      dw::test::RunProcess(L"\"" + dw::test::ProgramFolder() + program + L"\" " + arguments, kProcessLimitMs);
  ProbeRun run;
  run.exitCode = result.started ? result.exitCode : ~0u;
  run.output = result.started ? result.output : "not started, error " + std::to_string(result.startError);
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    Call call{};
    if (!(words >> call.what)) continue;
    if (call.what == "pid") {
      words >> run.processId;
    } else if (words >> call.result >> call.error) {
      run.calls.push_back(call);
    }
  }
  return run;
}

ProbeRun RunProbe(const std::wstring& arguments) { return RunProgram(L"hookdll_probe.exe", arguments); }

// The probe whose code looks packed.
ProbeRun RunPackedProbe() { return RunProgram(L"hookdll_packedprobe.exe", L""); }

// The probe whose RasDialW is a stand-in that sees where it returns to (CachedDialProbe.cpp).
ProbeRun RunCachedDialProbe() { return RunProgram(L"hookdll_cacheddialprobe.exe", L""); }

// The probe that loads user32 or the RAS library only after the hooks are active.
ProbeRun RunLateProbe(const std::wstring& arguments) { return RunProgram(L"hookdll_lateprobe.exe", arguments); }

std::vector<long long> Results(const ProbeRun& run, const std::string& what) {
  std::vector<long long> results;
  for (const Call& call : run.calls) {
    if (call.what == what) results.push_back(call.result);
  }
  return results;
}

template <typename Condition>
bool Eventually(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + kPollLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    Sleep(10);
  }
  return true;
}

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

bool RunValueExists(const wchar_t* name) {
  dw::ScopedKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) return false;
  return RegQueryValueExW(key.Get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void DeleteRunValue(const wchar_t* name) {
  dw::ScopedKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, key.Receive()) == ERROR_SUCCESS) {
    RegDeleteValueW(key.Get(), name);
  }
}

class HookEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = &state_;
    ASSERT_EQ(RegisterCallback(&OnBehavior), &OnBehavior);
    ASSERT_TRUE(dw::core::StartQueue());
    // The probes hand their library this queue, as an injector would (ProbeSupport.h).
    SetEnvironmentVariableW(L"DW_TEST_QUEUE", dw::core::QueueName().c_str());
    SetEnvironmentVariableW(L"DW_TEST_QUEUE_HOST", std::to_wstring(GetCurrentProcessId()).c_str());
  }

  void TearDown() override {
    dw::core::StopQueue();
    RegisterCallback(nullptr);
  }

  void Answer(int event, int32_t answer) {
    const std::lock_guard<std::mutex> guard(state_.lock);
    state_.answers[event] = answer;
  }

  std::vector<Question> Questions() {
    const std::lock_guard<std::mutex> guard(state_.lock);
    return state_.questions;
  }

  void ClearQuestions() {
    const std::lock_guard<std::mutex> guard(state_.lock);
    state_.questions.clear();
    state_.answers.clear();
  }

  // Every probe asks about itself (event 252) before its hooks are in place.
  static std::vector<Question> Asked(const ProbeRun& run, std::vector<int> events) {
    std::vector<Question> questions{{252, run.processId}};
    for (int event : events) questions.push_back({event, run.processId});
    return questions;
  }

  HostState state_;
};

TEST_F(HookEndToEndTest, DialingFollowsTheAnswer) {
  const struct {
    int32_t answer;
    std::vector<int> asked;        // events after the start-up question
    DWORD exitCode;
    std::vector<long long> dials;  // what the two calls returned, when checked
  } cases[] = {
      {1, {1}, kProbeNormalExit, {}},           // asked once; both calls reach the real function
      {0, {1, 1}, kProbeNormalExit, {635, 635}},  // denials are not remembered
      {255, {1}, 0, {}},                        // the process ends before the real function runs
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    ClearQuestions();
    Answer(1, c.answer);
    const ProbeRun run = RunProbe(L"dial 2");
    EXPECT_EQ(c.exitCode, run.exitCode) << run.output;
    EXPECT_EQ(Asked(run, c.asked), Questions());
    const auto dials = Results(run, "dial");
    if (c.answer == 1) {
      ASSERT_EQ(2u, dials.size()) << run.output;
      for (long long result : dials) EXPECT_NE(635, result);
    } else if (c.answer == 255) {
      EXPECT_TRUE(dials.empty()) << run.output;
    } else {
      EXPECT_EQ(c.dials, dials);
    }
  }
}

// A dial allowed already goes straight to the real function: it returns to its caller, not into the
// library, so interception can stop (the library leave the process) while such a call runs, and the
// call still returns where it was made. The dial that asks runs the real function from inside the
// library, which stays until it returns.
TEST_F(HookEndToEndTest, AnAllowedDialLeavesNothingOfTheLibraryOnTheStack) {
  Answer(1, 1);
  const ProbeRun run = RunCachedDialProbe();
  ASSERT_EQ(static_cast<DWORD>(kProbeNormalExit), run.exitCode) << run.output;
  EXPECT_EQ(Asked(run, {1}), Questions());  // the second dial is not asked
  EXPECT_EQ((std::vector<long long>{1, 0}), Results(run, "inside")) << run.output;
  EXPECT_EQ(std::vector<long long>{1}, Results(run, "unloaded")) << run.output;
  EXPECT_EQ((std::vector<long long>{7, 7}), Results(run, "dial")) << run.output;
}

TEST_F(HookEndToEndTest, MailConnectionsAreAskedOnlyOfWindowlessProcesses) {
  const ProbeRun windowless = RunProbe(L"connect 0");
  EXPECT_EQ(static_cast<DWORD>(kProbeNormalExit), windowless.exitCode) << windowless.output;
  EXPECT_EQ(2u, Results(windowless, "connect").size());
  EXPECT_EQ(Asked(windowless, {0}), Questions());  // allowed once, then from the cache

  ClearQuestions();
  const ProbeRun windowed = RunProbe(L"connect 1");
  EXPECT_EQ(static_cast<DWORD>(kProbeNormalExit), windowed.exitCode) << windowed.output;
  EXPECT_EQ(2u, Results(windowed, "connect").size());
  EXPECT_EQ(Asked(windowed, {}), Questions());
}

TEST_F(HookEndToEndTest, OnlyInputMessagesToAnotherProcessAreAsked) {
  const wchar_t* kClass = L"DwHookEndToEndTarget";
  auto target = std::async(std::launch::async,
                           [&] { return dw::test::RunProcess(dw::test::ProgramFolder() + L"hookdll_probe.exe window " + kClass, kProcessLimitMs); });
  ASSERT_TRUE(Eventually([&] { return FindWindowW(kClass, nullptr) != nullptr; }));

  Answer(16, 0);
  const ProbeRun keyDown = RunProbe(std::wstring(L"message ") + kClass + L" 0x0100");
  EXPECT_EQ(Asked(keyDown, {16}), Questions());
  ASSERT_EQ(1u, keyDown.calls.size()) << keyDown.output;
  EXPECT_EQ(0, keyDown.calls[0].result);
  EXPECT_EQ(static_cast<unsigned long>(ERROR_ACCESS_DENIED), keyDown.calls[0].error);

  // WM_CLOSE is no input: it is not asked, and it reaches the window, whose process then ends.
  ClearQuestions();
  const ProbeRun close = RunProbe(std::wstring(L"message ") + kClass + L" 0x0010");
  EXPECT_EQ(Asked(close, {}), Questions());
  const auto ended = target.get();
  EXPECT_EQ(static_cast<DWORD>(kProbeNormalExit), ended.exitCode);
}

TEST_F(HookEndToEndTest, PostedInputMessagesToAnotherProcessAreAsked) {
  const wchar_t* kClass = L"DwHookEndToEndPostTarget";
  auto target = std::async(std::launch::async,
                           [&] { return dw::test::RunProcess(dw::test::ProgramFolder() + L"hookdll_probe.exe window " + kClass, kProcessLimitMs); });
  ASSERT_TRUE(Eventually([&] { return FindWindowW(kClass, nullptr) != nullptr; }));

  const struct {
    const wchar_t* how;
    const wchar_t* message;
    int32_t answer;
    std::vector<int> asked;
    long long result;
  } cases[] = {
      {L"postw", L"0x0100", 0, {16}, 0},  // key down
      {L"posta", L"0x0201", 0, {16}, 0},  // left button down
      {L"postw", L"0x0209", 1, {16}, 1},  // the last mouse-button message, allowed: posted
      {L"posta", L"0x0200", 0, {}, 1},    // mouse move is no button: never asked
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.how, c.how + wcslen(c.how)) + " " + std::string(c.message, c.message + wcslen(c.message)));
    ClearQuestions();
    Answer(16, c.answer);
    const ProbeRun run = RunProbe(std::wstring(L"message ") + kClass + L" " + c.message + L" " + c.how);
    EXPECT_EQ(Asked(run, c.asked), Questions());
    ASSERT_EQ(std::vector<long long>{c.result}, Results(run, "message")) << run.output;
    if (c.result == 0) {
      EXPECT_EQ(static_cast<unsigned long>(ERROR_ACCESS_DENIED), run.calls.back().error);
    }
  }

  ClearQuestions();
  RunProbe(std::wstring(L"message ") + kClass + L" 0x0010 postw");
  const auto ended = target.get();
  EXPECT_EQ(static_cast<DWORD>(kProbeNormalExit), ended.exitCode);
}

TEST_F(HookEndToEndTest, SynthesizedInputIsAskedAndADenialStopsIt) {
  const struct {
    const wchar_t* kind;
    int32_t answer;
    std::vector<int> asked;
    std::vector<long long> results;  // SendInput reports how many inputs it sent; the others nothing
    unsigned long error;
  } cases[] = {
      {L"sendinput", 0, {16, 16}, {0, 0}, ERROR_ACCESS_DENIED},  // denials are not remembered
      {L"sendinput", 1, {16}, {1, 1}, 0},                        // asked once, then from the cache
      {L"keybd", 0, {16, 16}, {0, 0}, 0},
      {L"keybd", 1, {16}, {0, 0}, 0},
      {L"mouse", 0, {16, 16}, {0, 0}, 0},
      {L"mouse", 1, {16}, {0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind, c.kind + wcslen(c.kind)) + " answer " + std::to_string(c.answer));
    ClearQuestions();
    Answer(16, c.answer);
    const ProbeRun run = RunProbe(std::wstring(L"input ") + c.kind + L" 2");
    EXPECT_EQ(static_cast<DWORD>(kProbeNormalExit), run.exitCode) << run.output;
    EXPECT_EQ(Asked(run, c.asked), Questions());
    EXPECT_EQ(c.results, Results(run, "input")) << run.output;
    if (!run.calls.empty()) {
      EXPECT_EQ(c.error, run.calls.back().error);
    }
  }
}

TEST_F(HookEndToEndTest, AWindowlessListenIsAskedAsABackdoor) {
  const struct {
    int32_t answer;
    std::vector<int> asked;
    std::vector<long long> results;
  } cases[] = {
      {0, {2, 2}, {-1, -1}},  // the socket never listens; the next call asks again
      {1, {2}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    ClearQuestions();
    Answer(2, c.answer);
    const ProbeRun run = RunProbe(L"listen 2");
    EXPECT_EQ(static_cast<DWORD>(kProbeNormalExit), run.exitCode) << run.output;
    EXPECT_EQ(Asked(run, c.asked), Questions());
    EXPECT_EQ(c.results, Results(run, "listen")) << run.output;
  }
}

TEST_F(HookEndToEndTest, IsdnMessagesAreAskedAsDialing) {
  // Wine carries capi2032.dll; without an ISDN card its CAPI_PUT_MESSAGE answers 0x1009 (CAPI not
  // installed), which is not the 1 a denied call returns.
  constexpr long long kCapiNotInstalled = 0x1009;
  const struct {
    int32_t answer;
    std::vector<int> asked;
    std::vector<long long> results;
    DWORD exitCode;
  } cases[] = {
      {0, {1, 1}, {1, 1}, kProbeNormalExit},
      {1, {1}, {kCapiNotInstalled, kCapiNotInstalled}, kProbeNormalExit},
      {255, {1}, {}, 0},  // ended before the real function runs
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    ClearQuestions();
    Answer(1, c.answer);
    const ProbeRun run = RunProbe(L"capi 2");
    EXPECT_EQ(c.exitCode, run.exitCode) << run.output;
    EXPECT_EQ(Asked(run, c.asked), Questions());
    EXPECT_EQ(c.results, Results(run, "capi")) << run.output;
  }
}

TEST_F(HookEndToEndTest, ATrayIconMakesAWindowlessProcessSeenUntilItIsDeleted) {
  Answer(0, 0);
  const ProbeRun run = RunProbe(L"tray");
  EXPECT_EQ(static_cast<DWORD>(kProbeNormalExit), run.exitCode) << run.output;
  ASSERT_EQ((std::vector<long long>{1}), Results(run, "tray-add")) << run.output;
  ASSERT_EQ((std::vector<long long>{1}), Results(run, "tray-delete")) << run.output;
  // Only the connection made after the icon is gone is asked; denied, it fails without reaching
  // the network, while the first one reached the loopback port.
  EXPECT_EQ(Asked(run, {0}), Questions());
  std::vector<unsigned long> errors;
  for (const Call& call : run.calls) {
    if (call.what == "connect") errors.push_back(call.error);
  }
  ASSERT_EQ(2u, errors.size()) << run.output;
  EXPECT_EQ(static_cast<unsigned long>(WSAECONNREFUSED), errors[0]);
  EXPECT_EQ(0u, errors[1]);
}

TEST_F(HookEndToEndTest, APackedProgramIsAskedAboutBeforeItsStart) {
  const struct {
    int32_t answer;
    bool startAsked;  // whether the start-up question followed
    DWORD exitCode;
  } cases[] = {
      {0, false, 0},  // denied: ended at once, with exit code 0
      {1, true, kProbeNormalExit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    ClearQuestions();
    Answer(254, c.answer);
    const ProbeRun run = RunPackedProbe();
    ASSERT_NE(0u, run.processId) << run.output;
    EXPECT_EQ(c.exitCode, run.exitCode) << run.output;
    std::vector<Question> expected{{254, run.processId}};
    if (c.startAsked) expected.push_back({252, run.processId});
    EXPECT_EQ(expected, Questions());
  }
}

TEST_F(HookEndToEndTest, InputMessagesAreAskedWhenUser32IsLoadedAfterStartUp) {
  const wchar_t* kClass = L"DwHookEndToEndLateTarget";
  auto target = std::async(std::launch::async,
                           [&] { return dw::test::RunProcess(dw::test::ProgramFolder() + L"hookdll_probe.exe window " + kClass, kProcessLimitMs); });
  ASSERT_TRUE(Eventually([&] { return FindWindowW(kClass, nullptr) != nullptr; }));

  Answer(16, 0);
  const ProbeRun keyDown = RunLateProbe(std::wstring(L"message ") + kClass + L" 0x0100");
  EXPECT_EQ(static_cast<DWORD>(kProbeNormalExit), keyDown.exitCode) << keyDown.output;
  // The hook library did not load user32 itself.
  EXPECT_EQ(std::vector<long long>{0}, Results(keyDown, "user32-loaded")) << keyDown.output;
  EXPECT_EQ(Asked(keyDown, {16}), Questions());
  ASSERT_EQ(std::vector<long long>{0}, Results(keyDown, "message")) << keyDown.output;
  EXPECT_EQ(static_cast<unsigned long>(ERROR_ACCESS_DENIED), keyDown.calls.back().error);

  ClearQuestions();
  const ProbeRun close = RunLateProbe(std::wstring(L"message ") + kClass + L" 0x0010");
  EXPECT_EQ(Asked(close, {}), Questions());
  const auto ended = target.get();
  EXPECT_EQ(static_cast<DWORD>(kProbeNormalExit), ended.exitCode);
}

TEST_F(HookEndToEndTest, DialingIsAskedWhenTheRasLibraryIsLoadedAfterStartUp) {
  Answer(1, 0);
  const ProbeRun run = RunLateProbe(L"dial 1");
  EXPECT_EQ(static_cast<DWORD>(kProbeNormalExit), run.exitCode) << run.output;
  EXPECT_EQ(std::vector<long long>{0}, Results(run, "rasapi32-loaded")) << run.output;
  EXPECT_EQ(Asked(run, {1}), Questions());
  EXPECT_EQ(std::vector<long long>{635}, Results(run, "dial")) << run.output;
}

TEST_F(HookEndToEndTest, WritingIntoItsOwnMemoryIsNotAsked) {
  const ProbeRun run = RunProbe(L"wpm");
  EXPECT_EQ(Asked(run, {}), Questions());
  EXPECT_EQ(std::vector<long long>{1}, Results(run, "wpm")) << run.output;
}

TEST_F(HookEndToEndTest, OpeningAnotherProcessToTerminateItIsAskedWithTheTarget) {
  Answer(253, 0);
  const ProbeRun run = RunProbe(L"open " + std::to_wstring(GetCurrentProcessId()));
  std::vector<Question> expected{{252, run.processId}, {253, GetCurrentProcessId()}};
  EXPECT_EQ(expected, Questions());
  EXPECT_EQ(std::vector<long long>{1}, Results(run, "open-query")) << run.output;
  ASSERT_EQ(std::vector<long long>{0}, Results(run, "open-terminate")) << run.output;
  EXPECT_EQ(static_cast<unsigned long>(ERROR_ACCESS_DENIED), run.calls.back().error);
}

TEST_F(HookEndToEndTest, RunValuesAreAskedInTableOrder) {
  const struct {
    const wchar_t* value;
    int deniedEvent;  // -1: everything allowed
    std::vector<int> asked;
    long long result;
    bool present;
  } cases[] = {
      {L"DwHookProbeEntry", 9, {9}, ERROR_ACCESS_DENIED, false},
      {L"Vantrel", -1, {249, 9}, ERROR_SUCCESS, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value, c.value + wcslen(c.value)));
    ClearQuestions();
    DeleteRunValue(c.value);
    if (c.deniedEvent >= 0) Answer(c.deniedEvent, 0);
    const ProbeRun run = RunProbe(std::wstring(L"regset ") + c.value);
    EXPECT_EQ(Asked(run, c.asked), Questions());
    EXPECT_EQ(std::vector<long long>{c.result}, Results(run, "regset")) << run.output;
    EXPECT_EQ(c.present, RunValueExists(c.value));
    DeleteRunValue(c.value);
  }
}

TEST_F(HookEndToEndTest, AWindowlessHostsWriteIsAskedAsHostsThenAsWindowsFolder) {
  const ProbeRun run = RunProbe(L"hosts");
  EXPECT_EQ(Asked(run, {12, 10}), Questions());
  EXPECT_EQ(std::vector<long long>{1}, Results(run, "hosts")) << run.output;
}

TEST_F(HookEndToEndTest, ADeniedServiceIsNotCreated) {
  Answer(7, 0);
  const ProbeRun run = RunProbe(L"service");
  EXPECT_EQ(Asked(run, {7}), Questions());
  ASSERT_EQ(std::vector<long long>{0}, Results(run, "service")) << run.output;
  EXPECT_EQ(static_cast<unsigned long>(ERROR_ACCESS_DENIED), run.calls.back().error);
}

// A hooked parent hands its children the library; a child that cannot load it (the file moved
// away) must not wait the minute a child waits for a library that is still starting up.
TEST_F(HookEndToEndTest, AChildThatCannotLoadTheLibraryRunsAtOnce) {
  const dwtest::TempFolder folder;
  ASSERT_TRUE(folder.Created());
  const std::wstring library = folder / L"vthook.dll";
  ASSERT_TRUE(CopyFileW((dw::test::ProgramFolder() + L"vthook.dll").c_str(), library.c_str(), TRUE));
  const ProbeRun run = RunProbe(L"orphan \"" + library + L"\"");
  ASSERT_EQ(run.exitCode, kProbeNormalExit) << run.output;
  ASSERT_EQ(Results(run, "child"), std::vector<long long>{7});
  EXPECT_LT(run.calls.back().error, 10000u) << "the child held on for its library";
  // Only the probe asked: about itself and about moving the library (a file of its own folder,
  // which is the product folder here); the child had no library to ask with.
  EXPECT_EQ(Asked(run, {248}), Questions());
}

// A child of a watched process holds before its program until its question is answered, while the
// parent's CreateProcess returns as soon as the library is in the child: a parent that is itself
// the one to answer (a guard starting a program) must not wait for its own answer.
TEST_F(HookEndToEndTest, AChildHoldsUntilAnsweredWhileItsParentGoesOn) {
  constexpr DWORD kAnswerDelayMs = 2000;
  state_.slowAnswerForCmdMs = kAnswerDelayMs;
  const ProbeRun run = RunProbe(L"spawn");
  state_.slowAnswerForCmdMs = 0;
  ASSERT_EQ(run.exitCode, kProbeNormalExit) << run.output;
  ASSERT_EQ(Results(run, "created"), std::vector<long long>{1});
  ASSERT_EQ(Results(run, "child"), std::vector<long long>{7});
  EXPECT_LT(run.calls.front().error, kAnswerDelayMs / 2) << "CreateProcess waited for the answer";
  EXPECT_GE(run.calls.back().error, kAnswerDelayMs) << "the program ran before its question was answered";
  const std::vector<Question> questions = Questions();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[1].event, 252);  // the child about itself
  EXPECT_NE(questions[1].processId, run.processId);
}

// A caller that asks for a suspended child gets it with the library loaded, before it resumes it.
TEST_F(HookEndToEndTest, ASuspendedChildHasTheLibraryBeforeItsCallerResumesIt) {
  const ProbeRun run = RunProbe(L"spawn-suspended");
  ASSERT_EQ(run.exitCode, kProbeNormalExit) << run.output;
  EXPECT_EQ(Results(run, "loaded"), std::vector<long long>{1});
  EXPECT_EQ(Results(run, "child"), std::vector<long long>{7});
  const std::vector<Question> questions = Questions();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[1].event, 252);
  EXPECT_NE(questions[1].processId, run.processId);
}

TEST_F(HookEndToEndTest, DeletingAProductFileIsAsked) {
  // The product folder is the folder of vthook.dll, here the tests' own.
  const std::wstring file = dw::test::ProgramFolder() + L"dw-hook-probe-victim.txt";
  { const dw::ScopedFileHandle made(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)); }
  Answer(248, 0);
  const ProbeRun run = RunProbe(L"remove \"" + file + L"\"");
  EXPECT_EQ(Asked(run, {248}), Questions());
  EXPECT_EQ(std::vector<long long>{0}, Results(run, "remove")) << run.output;
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(file.c_str()));
  DeleteFileW(file.c_str());
}

// The library never patches code it cannot copy safely: a hooked function whose first instruction
// is unknown keeps its bytes, and the debugger output names it.
TEST_F(HookEndToEndTest, AFunctionWithAnUnknownPrologueIsLeftAsItIsAndNamed) {
  const ProbeRun run = RunProbe(L"unknownprologue");
  ASSERT_EQ(static_cast<DWORD>(kProbeNormalExit), run.exitCode) << run.output;
  EXPECT_EQ(std::vector<long long>{1}, Results(run, "untouched"));
  EXPECT_EQ(std::vector<long long>{1}, Results(run, "traced"));
}

}  // namespace
