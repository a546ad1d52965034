// Folder scans on several worker threads: the handlers hear exactly what a scan on one thread
// tells them, in the same order and on the caller's thread, and an answer to stop ends the scan
// before any further handler call.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <tuple>
#include <vector>

#include "CraftedFiles.h"
#include "EngineApi.h"
#include "OutsideExports.h"

namespace dwtest {
namespace {

struct Heard {
  std::vector<std::tuple<int, std::wstring, std::wstring, int>> calls;  // in order: messages and detections
  int filesSeen = 0;
  int stopAtFile = 0;  // answer "stop" to this file message (1-based); 0: never
  bool calledAfterStop = false;
  bool calledOnAnotherThread = false;
  DWORD thread = 0;
};
Heard* gHeard = nullptr;

void Note(int type, const wchar_t* text, const wchar_t* name, int kind) {
  if (gHeard->stopAtFile != 0 && gHeard->filesSeen >= gHeard->stopAtFile) gHeard->calledAfterStop = true;
  if (GetCurrentThreadId() != gHeard->thread) gHeard->calledOnAnotherThread = true;
  gHeard->calls.emplace_back(type, text ? text : L"", name ? name : L"", kind);
}

int32_t WINAPI OnMessage(uint8_t type, const wchar_t* text) {
  Note(type, text, nullptr, -1);
  if (type != 1) return 0;
  return ++gHeard->filesSeen == gHeard->stopAtFile ? 1 : 0;
}

int32_t WINAPI OnInfection(uint8_t type, const wchar_t* object, const wchar_t* name, uint8_t kind) {
  Note(100 + type, object, name, kind);
  return 1;
}

class ParallelScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dll_.Loaded());
    ASSERT_TRUE(api_.Complete());
    ASSERT_TRUE(scratch_.Created());
    api_.SetMessageHandler(&OnMessage);
    api_.SetInfectionHandler(&OnInfection);
    // Two hundred files over nested folders: dialers of two kinds, clean programs, programs cut
    // short, noise, texts and empty files, interleaved so that neighbours take unlike times.
    const std::string ras = ProgramWithImports({{{"RasDialA"}}, {{"rasapi32.dll", 0, 0}}});
    const std::string tapi = ProgramWithImports({{{"lineMakeCall"}}, {{"tapi32.dll", 0, 0}}});
    const std::string clean = ProgramWithImports({{{"GetTickCount"}}, {{"kernel32.dll", 0, 0}}}, 600000);
    const std::string noise(300000, '\x5A');
    for (const wchar_t* folder : {L"tree", L"tree\\a", L"tree\\a\\b", L"tree\\c"}) {
      ASSERT_TRUE(CreateDirectoryW((scratch_ / folder).c_str(), nullptr));
    }
    const wchar_t* folders[] = {L"tree\\", L"tree\\a\\", L"tree\\a\\b\\", L"tree\\c\\"};
    for (int i = 0; i < 200; ++i) {
      const std::wstring name = scratch_ / (std::wstring(folders[i % 4]) + L"f" + std::to_wstring(i));
      const std::string* bytes[] = {&ras, &clean, &noise, &tapi, &clean};
      std::string content = i % 7 == 6 ? ras.substr(0, 30) : i % 11 == 10 ? std::string() : *bytes[i % 5];
      ASSERT_TRUE(WriteBytes(name + (i % 3 ? L".exe" : L".dat"), content));
    }
  }
  void TearDown() override {
    api_.SetScanThreads(0);
    gHeard = nullptr;
  }

  Heard Scan(int32_t threads, int stopAtFile = 0) {
    EXPECT_EQ(api_.SetScanThreads(threads), 1);
    Heard heard;
    heard.stopAtFile = stopAtFile;
    heard.thread = GetCurrentThreadId();
    gHeard = &heard;
    const int32_t found = api_.ScanDirectory((L"|" + (scratch_ / L"tree") + L"|").c_str());
    gHeard = nullptr;
    int reported = 0;
    for (const auto& call : heard.calls) reported += std::get<0>(call) >= 100;
    EXPECT_EQ(found, reported);
    return heard;
  }

  OutsideLibrary dll_{L"engine.dll"};
  BoundExports<dw::engine::Exports> api_{dll_};
  TempFolder scratch_;
};

TEST_F(ParallelScanTest, WorkersReportWhatOneThreadReportsInItsOrder) {
  const Heard single = Scan(1);
  ASSERT_EQ(single.filesSeen, 200);
  int detections = 0;
  int malformed = 0;
  for (const auto& call : single.calls) {
    detections += std::get<0>(call) == 100;
    malformed += std::get<0>(call) == dw::engine::kMessageMalformed;
  }
  EXPECT_GT(detections, 50);
  EXPECT_GT(malformed, 10);
  for (const int32_t threads : {2, 8, 64, 0}) {
    SCOPED_TRACE(threads);
    const Heard parallel = Scan(threads);
    EXPECT_FALSE(parallel.calledOnAnotherThread);
    EXPECT_TRUE(parallel.calls == single.calls);
  }
}

TEST_F(ParallelScanTest, AnAnswerToStopEndsAParallelScanBeforeAnyFurtherCall) {
  const Heard single = Scan(1);
  for (const int stopAt : {1, 37, 199}) {
    SCOPED_TRACE(stopAt);
    const Heard parallel = Scan(8, stopAt);
    EXPECT_EQ(parallel.filesSeen, stopAt);
    EXPECT_FALSE(parallel.calledAfterStop);
    // What was heard is what one thread tells up to that file's announcement.
    ASSERT_LE(parallel.calls.size(), single.calls.size());
    EXPECT_TRUE(std::equal(parallel.calls.begin(), parallel.calls.end(), single.calls.begin()));
  }
  // The engine scans whole again afterwards.
  EXPECT_TRUE(Scan(8).calls == single.calls);
}

TEST_F(ParallelScanTest, TheWorkerCountTakesZeroToSixtyFourOnly) {
  const struct {
    int32_t threads;
    int32_t taken;
  } cases[] = {{0, 1}, {1, 1}, {16, 1}, {64, 1}, {65, 0}, {-1, 0}, {INT32_MIN, 0}, {INT32_MAX, 0}};
  for (const auto& test : cases) EXPECT_EQ(api_.SetScanThreads(test.threads), test.taken) << test.threads;
}

}  // namespace
}  // namespace dwtest
