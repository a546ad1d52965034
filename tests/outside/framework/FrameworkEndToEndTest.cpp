// vtframe.dll against the real service: masked values through the service's registry commands,
// a dialer scan whose handlers are called in this process as engine.dll calls them, the
// quarantine list, requests from two threads at once, and a service that dies under a request.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "FrameworkLibrary.h"
#include "ServiceProcess.h"

namespace dwtest {
namespace {

// One infection call, kept by value because the handler's text pointers are copied into strings
// during the call. The ordering covers all four fields, so two reports are equal only when every
// field matches.
struct Report {
  uint8_t type;
  std::wstring object;
  std::wstring name;
  uint8_t kind;
  bool operator<(const Report& other) const {
    return std::tie(object, name, type, kind) < std::tie(other.object, other.name, other.type, other.kind);
  }
  // Comparing two multisets with == needs element equality, which is derived here from operator<
  // so that the two cannot disagree.
  bool operator==(const Report& other) const { return !(*this < other) && !(other < *this); }
};

// What a scan's handlers saw.
struct Recording {
  // Multisets keep duplicates but not arrival order, so two scans compare equal when they report
  // the same things the same number of times in any order.
  std::multiset<std::pair<uint8_t, std::wstring>> messages;
  std::multiset<Report> reports;
  DWORD messageThread = 0;
};

// The handlers take no context argument, so this global tells them where to record. It must point
// at a live Recording before a scan starts, because both handlers use it without a null check.
Recording* gRecording = nullptr;
// A borrowed handle to the service process. While it is set, the next message ends that process
// instead of being recorded.
HANDLE gKillOnFirstMessage = nullptr;

int32_t WINAPI OnMessage(uint8_t type, const wchar_t* text) {
  if (gKillOnFirstMessage) {
    // The exchange clears the handle before the process is ended, so the kill happens once and a
    // later message takes the recording path below.
    TerminateProcess(std::exchange(gKillOnFirstMessage, nullptr), 1);
    return 0;
  }
  gRecording->messages.emplace(type, text);
  gRecording->messageThread = GetCurrentThreadId();
  return 0;
}

int32_t WINAPI OnInfection(uint8_t type, const wchar_t* object, const wchar_t* name, uint8_t kind) {
  gRecording->reports.insert({type, object, name, kind});
  return 1;
}

using EngineDirect = BoundExports<dw::engine::Exports>;
using QuarantineDirect = BoundExports<dw::quarantine::Exports>;

// The service is shared by the whole suite, while the library binding, scratch folder and registry
// key are made anew for each test.
class FrameworkEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new ServiceProcess(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  void SetUp() override {
    // A test that killed the service, or a first start that failed, leaves it not ready, and it is
    // started again here so that tests do not depend on their order.
    if (!service_->Ready()) {
      ASSERT_TRUE(service_->Start());
    }
    ASSERT_TRUE(dll_.Loaded());
    ASSERT_TRUE(api_.Complete());
    ASSERT_TRUE(scratch_.Created());
    ASSERT_TRUE(api_.IsPipeReady());
  }
  // This also runs after a failed assertion. The handlers are removed before the pointer they
  // write through is cleared.
  void TearDown() override {
    api_.SetMessageHandler(nullptr);
    api_.SetInfectionHandler(nullptr);
    gRecording = nullptr;
  }

  std::wstring Take(wchar_t* text) { return dwtest::Take(text, api_.FreeMemPWideChar); }
  // A failed ASSERT in this void helper leaves the helper only; the calling test records the
  // failure and goes on.
  void Copy(const wchar_t* fixture, const std::wstring& relative) {
    ASSERT_TRUE(CopyFileW((OutsideLibrary::ExeFolder() + fixture).c_str(), (scratch_ / relative).c_str(), FALSE));
  }
  // tree\ with the three dialers and two other files; the scan list as engine callers give it.
  std::wstring DialerTree() {
    // Parents come before children because CreateDirectoryW makes just the last folder of a path.
    // EXPECT is used since ASSERT cannot stand in a function that returns a value.
    for (const wchar_t* folder : {L"tree", L"tree\\a", L"tree\\b"}) {
      EXPECT_TRUE(CreateDirectoryW((scratch_ / folder).c_str(), nullptr));
    }
    Copy(L"dialer_ras.exe", L"tree\\a\\dialer_ras.exe");
    Copy(L"dialer_tapi.exe", L"tree\\b\\dialer_tapi.scr");
    Copy(L"dialer_capi.exe", L"tree\\dialer_capi.exe");
    Copy(L"clean.exe", L"tree\\clean.exe");
    EXPECT_TRUE(WriteBytes(scratch_ / L"tree\\readme.txt", "nothing to see"));
    return L"|" + (scratch_ / L"tree") + L"|";
  }

  static ServiceProcess* service_;
  // Members are built in declaration order, so the library must stay above the API object that is
  // bound to it.
  OutsideLibrary dll_{L"vtframe.dll"};
  FrameworkApi api_{dll_};
  TempFolder scratch_;
  TestProductKey key_;
};

ServiceProcess* FrameworkEndToEndTest::service_ = nullptr;

TEST_F(FrameworkEndToEndTest, MaskedValuesGoThroughTheServiceAndRegExeSeesTheMaskedUnits) {
  const std::wstring settings = key_.Key(L"Settings");
  for (const std::wstring text : {L"|IDS|ONEXECUTESCAN|", L"", L"|\x00FC\x0416|"}) {
    ASSERT_TRUE(api_.WriteBinaryKey(settings.c_str(), L"Guard", text.c_str()));
    EXPECT_EQ(Hex(RegBinary(key_.RegPath(L"Settings"), L"Guard")), Hex(UnitBytes(dw::MaskText(text))));
    EXPECT_EQ(Take(api_.ReadBinaryKey(settings.c_str(), L"Guard")), text);
  }
  ASSERT_TRUE(api_.WriteStringKey(0x80000002u, settings.c_str(), L"Plain", L"value"));
  EXPECT_EQ(Take(api_.ReadStringKey(0x80000002u, settings.c_str(), L"Plain")), L"value");
  // WriteBinaryKey takes no root, yet Guard is listed beside Plain under 0x80000002, which is
  // HKEY_LOCAL_MACHINE. Guard was written three times and appears once, so each write replaced the
  // value.
  EXPECT_EQ(Take(api_.ListRegistryKeys(0x80000002u, settings.c_str())), L"|Guard|Plain|");
  EXPECT_TRUE(api_.DeleteRegistryKey(0x80000002u, settings.c_str(), L"Plain"));
  EXPECT_EQ(Take(api_.ListRegistryKeys(0x80000002u, settings.c_str())), L"|Guard|");
  EXPECT_TRUE(api_.IsPipeReady());
}

TEST_F(FrameworkEndToEndTest, AScanInTheServiceCallsThisProcessesHandlersAsTheEngineDoes) {
  const std::wstring folders = DialerTree();

  // The engine loaded straight into this process gives the baseline that the forwarded scan has to
  // match.
  Recording direct;
  {
    OutsideLibrary engineDll(L"engine.dll");
    EngineDirect engine(engineDll);
    ASSERT_TRUE(engine.Complete());
    gRecording = &direct;
    engine.SetMessageHandler(&OnMessage);
    engine.SetInfectionHandler(&OnInfection);
    // Three counts the dialers in the tree; clean.exe and readme.txt add nothing.
    EXPECT_EQ(engine.ScanDirectory(folders.c_str()), 3);
  }

  Recording forwarded;
  // Recording is switched before the handlers are registered, so nothing from the forwarded scan
  // can land in the baseline.
  gRecording = &forwarded;
  ASSERT_TRUE(api_.LoadEngineLibrary());
  api_.SetMessageHandler(&OnMessage);
  api_.SetInfectionHandler(&OnInfection);
  EXPECT_EQ(api_.ScanDirectory(folders.c_str()), 3);

  // The size is checked separately because two empty sets would also compare equal.
  EXPECT_EQ(forwarded.reports.size(), 3u);
  EXPECT_TRUE(forwarded.reports == direct.reports);
  EXPECT_TRUE(forwarded.messages == direct.messages);
  // The field starts at 0 and no thread has id 0, so this shows that at least one message reached
  // the handler.
  EXPECT_NE(forwarded.messageThread, 0u);

  // The buffer starts with a marker text, so the checks show that a hit writes a name and that a
  // clean file then empties it.
  char name[256] = "unchanged";
  EXPECT_TRUE(api_.ScanFileW((scratch_ / L"tree\\dialer_capi.exe").c_str(), name));
  // Searching backwards from position 0 can match at the start only, which makes this a prefix
  // test.
  EXPECT_EQ(std::string(name).rfind("Heuristic.Dialer.", 0), 0u) << name;
  EXPECT_FALSE(api_.ScanFileW((scratch_ / L"tree\\clean.exe").c_str(), name));
  EXPECT_STREQ(name, "");
  // The file was copied under a .scr name and is still recognised, with result 2; the CAPI dialer
  // gives 3 in the last test.
  EXPECT_EQ(api_.DialerFileScan((scratch_ / L"tree\\b\\dialer_tapi.scr").c_str()), 2);
  EXPECT_GT(api_.ReLoadSignatureDatabase(), 0);
  EXPECT_GT(api_.GetSignatureCount(), 0u);
}

TEST_F(FrameworkEndToEndTest, TheQuarantineListIsTheQuarantineLibrarysOwn) {
  DialerTree();
  const std::wstring store = scratch_ / L"quarantine";
  ASSERT_TRUE(api_.LoadEngineLibrary());
  ASSERT_EQ(api_.SetQuarantineDirectoryPath(store.c_str()), 1);
  const std::wstring dialer = scratch_ / L"tree\\a\\dialer_ras.exe";
  // The store path is set before this call and the list refreshed after it, so that the removed
  // file shows up as entry 0.
  ASSERT_EQ(api_.RemoveInfection(0, dialer.c_str(), L"Heuristic.Dialer.RAS", 3, 0), 1);
  ASSERT_GE(api_.RefreshQuarantineList(), 0);
  ASSERT_EQ(api_.GetQuarantineListSize(), 1u);
  // The fixture's own Take releases with FreeMemPWideChar, so the free function is named in full
  // to pass the quarantine's release function.
  EXPECT_EQ(dwtest::Take(api_.GetQuarantineList_InfectionPath(0), api_.FreeMemQuarantine), dialer);
  EXPECT_EQ(dwtest::Take(api_.GetQuarantineList_InfectionName(0), api_.FreeMemQuarantine), L"Heuristic.Dialer.RAS");
  EXPECT_EQ(api_.GetQuarantineList_InfectionType(0), 0u);
  // The date is 0 before the submit call below and must be nonzero when read back later through
  // the other library.
  EXPECT_EQ(api_.GetQuarantineList_SubmitDate(0), 0u);
  EXPECT_TRUE(api_.SetQuarantineList_SubmitStatus(0, -1));
  EXPECT_EQ(api_.GetQuarantineListSize(), 1u);

  // Quarantine.dll is now loaded in this process and given the same store. It needs its own path
  // and refresh before its list can be read.
  OutsideLibrary quarantineDll(L"quarantine.dll");
  QuarantineDirect direct(quarantineDll);
  ASSERT_TRUE(direct.Complete());
  ASSERT_EQ(direct.SetQuarantineDirectoryPath(store.c_str()), 1);
  ASSERT_GE(direct.RefreshQuarantineList(), 0);
  ASSERT_EQ(direct.GetQuarantineListSize(), 1u);
  EXPECT_EQ(dwtest::Take(direct.GetQuarantineList_InfectionPath(0), direct.FreeMemQuarantine), dialer);
  EXPECT_NE(direct.GetQuarantineList_SubmitDate(0), 0u);  // the submit mark made through the service
  // Beyond the list: empty texts and zeros, as the library gives them.
  EXPECT_EQ(dwtest::Take(api_.GetQuarantineList_InfectionPath(5), api_.FreeMemQuarantine), L"");
  EXPECT_EQ(api_.GetQuarantineList_FileSize(5), 0u);
}

TEST_F(FrameworkEndToEndTest, RequestsFromTwoThreadsAtOnceEachGetTheirOwnReply) {
  const std::wstring settings = key_.Key(L"Settings");
  std::atomic<int> mismatches{0};
  // Both threads write to the same key under different value names, with texts such as
  // "|First|7|", so a swapped reply shows up as a mismatch. Failures are counted atomically and
  // checked once after both joins.
  auto worker = [&](const wchar_t* name) {
    for (int round = 0; round < 40; ++round) {
      const std::wstring text = L"|" + std::wstring(name) + L"|" + std::to_wstring(round) + L"|";
      if (!api_.WriteBinaryKey(settings.c_str(), name, text.c_str())) ++mismatches;
      if (Take(api_.ReadBinaryKey(settings.c_str(), name)) != text) ++mismatches;
      // The other thread may or may not have written its value yet, so just this thread's own name
      // is looked for.
      if (Take(api_.ListRegistryKeys(0x80000002u, settings.c_str())).find(name) == std::wstring::npos) ++mismatches;
    }
  };
  std::thread first(worker, L"First");
  std::thread second(worker, L"Second");
  first.join();
  second.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(Take(api_.ListRegistryKeys(0x80000002u, settings.c_str())), L"|First|Second|");
}

TEST_F(FrameworkEndToEndTest, AServiceThatDiesUnderAScanEndsTheWaitAndALaterServiceIsUsedAgain) {
  const std::wstring folders = DialerTree();
  ASSERT_TRUE(api_.LoadEngineLibrary());
  // The first message kills the service without recording, but any later one would be recorded, so
  // a target must exist.
  Recording unused;
  gRecording = &unused;
  api_.SetMessageHandler(&OnMessage);
  gKillOnFirstMessage = service_->Handle();
  EXPECT_EQ(api_.ScanDirectory(folders.c_str()), -1);
  // A cleared handle proves that the handler ran and ended the service, so the -1 above did not
  // come from a scan that never began.
  EXPECT_EQ(gKillOnFirstMessage, nullptr);
  // The process has been told to end already; this waits for it, closes the handle and clears the
  // ready flag.
  service_->Kill();
  EXPECT_FALSE(api_.IsPipeReady());
  // The same file gives 3 once a service runs again, so 0 here means that no scan took place.
  EXPECT_EQ(api_.DialerFileScan((scratch_ / L"tree\\dialer_capi.exe").c_str()), 0);

  // A new service: the library connects again and has the engine loaded for this process again.
  ASSERT_TRUE(service_->Start());
  EXPECT_EQ(api_.DialerFileScan((scratch_ / L"tree\\dialer_capi.exe").c_str()), 3);
  EXPECT_TRUE(api_.IsPipeReady());
}

}  // namespace
}  // namespace dwtest
