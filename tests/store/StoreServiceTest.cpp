// The product store of a user program end to end: with the service running, the probe (a program of
// the suite: it lies beside vthost.exe) stores its settings and rules through the framework library,
// and the service is seen handling each write on the debug output; without the service the same
// lands in the registry directly. A write the store cannot make (the service gone between the
// choice and the write, a key the caller may not write) is reported as not stored.
//
// Wine runs everything as one administrator, so a standard user's HKEY_LOCAL_MACHINE is stood in
// for by a key whose access list denies Everyone the right to write.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlwapi.h>

#include <memory>
#include <string>
#include <thread>

#include "ConsoleService.h"
#include "DebugViewer.h"
#include "Handle.h"
#include "Polling.h"
#include "ProductRegistry.h"
#include "RulesHelper.h"
#include "StoreTestSupport.h"

namespace {

using storetest::Probe;

std::wstring SuiteFolder() { return dw::test::ProgramFolder() + L"suite\\"; }

std::wstring Unique(const wchar_t* name) { return name + std::to_wstring(GetCurrentProcessId()); }

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class StoreThroughService : public ::testing::Test {
 protected:
  void TearDown() override {
    dw::SetProductKey(dw::kDialWardProductKey);
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, dw::ProductSubkey(L"Settings").c_str(), setting_.c_str());
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, dw::ProductSubkey(L"Rules").c_str(), rulePath_.c_str());
  }
  const std::wstring setting_ = Unique(L"StoreTest");
  const std::wstring rulePath_ = L"C:\\STORE-TEST-" + std::to_wstring(GetCurrentProcessId()) + L"\\DIALER.EXE";
};

TEST_F(StoreThroughService, SettingsAndRulesArriveThroughTheService) {
  storetest::DebugViewer viewer;
  ASSERT_TRUE(viewer.Reading());
  dwtest::ConsoleService service(SuiteFolder());
  ASSERT_TRUE(service.Ready());

  EXPECT_EQ(Probe(SuiteFolder(), L"where").output, "service\n");
  const auto set = Probe(SuiteFolder(), L"set " + setting_ + L" \"|ID_PROXY||proxy.test|3128|||ID_BASIC|\"");
  EXPECT_EQ(set.exitCode, 0u) << set.output;
  const auto rule = Probe(SuiteFolder(), L"rule \"" + rulePath_ + L"\" 1");
  EXPECT_EQ(rule.exitCode, 0u) << rule.output;

  // The service wrote both, naming the key and the value, never the data.
  const std::string settingLine = "Settings : " + Narrow(setting_) + " = -1";
  const std::string ruleLine = "Rules : " + Narrow(rulePath_) + " = -1";
  EXPECT_TRUE(dwtest::WaitFor([&] { return !viewer.Lines(service.ProcessId(), settingLine).empty(); }, 10000));
  EXPECT_TRUE(dwtest::WaitFor([&] { return !viewer.Lines(service.ProcessId(), ruleLine).empty(); }, 10000));
  EXPECT_TRUE(viewer.Lines(0, "proxy.test").empty()) << "no value is traced";

  EXPECT_EQ(dw::ReadSetting(setting_), L"|ID_PROXY||proxy.test|3128|||ID_BASIC|");
  EXPECT_NE(dw::ReadRuleText(rulePath_).find(L"EXCLUDE|"), std::wstring::npos);
  // The next decision for that program follows the stored rule.
  EXPECT_EQ(Probe(SuiteFolder(), L"decide \"" + rulePath_ + L"\" 1").output, "1\n");
  EXPECT_EQ(Probe(SuiteFolder(), L"get " + setting_).output, "|ID_PROXY||proxy.test|3128|||ID_BASIC|\n");
}

TEST_F(StoreThroughService, WithoutTheServiceTheRegistryIsTheStore) {
  storetest::DebugViewer viewer;
  ASSERT_TRUE(viewer.Reading());
  EXPECT_EQ(Probe(SuiteFolder(), L"where").output, "registry\n");
  EXPECT_EQ(Probe(SuiteFolder(), L"set " + setting_ + L" \"|ID_HELP||\"").exitCode, 0u);
  EXPECT_EQ(Probe(SuiteFolder(), L"rule \"" + rulePath_ + L"\" 2").exitCode, 0u);
  EXPECT_EQ(dw::ReadSetting(setting_), L"|ID_HELP||");
  EXPECT_NE(dw::ReadRuleText(rulePath_).find(L"INCLUDE|"), std::wstring::npos);
  // A stored "Always deny" fails the dial without ending the program.
  EXPECT_EQ(Probe(SuiteFolder(), L"decide \"" + rulePath_ + L"\" 1").output, "255\n")
      << "the rule's own decision for every event is 255; the guard answers a dial with 0 (Decisions)";
  EXPECT_TRUE(viewer.Lines(0, "product key write").empty());
}

TEST(StoreFailures, AKeyTheCallerMayNotWriteIsReportedThroughTheServiceAndWithout) {
  const std::wstring key = storetest::TestProductKey(L"denied");
  dw::SetProductKey(key);
  storetest::WriteProtectedKey protect(dw::ProductSubkey(L"Settings"));
  ASSERT_TRUE(protect.Applied());
  const std::wstring keyArgument = L"/key=\"" + key + L"\" ";
  {
    dwtest::ConsoleService service(SuiteFolder());
    ASSERT_TRUE(service.Ready());
    EXPECT_EQ(Probe(SuiteFolder(), keyArgument + L"where").output, "service\n");
    const auto refused = Probe(SuiteFolder(), keyArgument + L"set Connection \"|ID_PROXY||h|1|||ID_BASIC|\"");
    EXPECT_EQ(refused.exitCode, 2u) << refused.output;
    // The service goes on serving: a write it may make still arrives.
    EXPECT_EQ(Probe(SuiteFolder(), L"set " + Unique(L"StoreTest") + L" \"|x|\"").exitCode, 0u);
    EXPECT_TRUE(service.Running());
  }
  EXPECT_EQ(Probe(SuiteFolder(), keyArgument + L"set Connection \"|ID_PROXY||h|1|||ID_BASIC|\"").exitCode, 2u);
  EXPECT_EQ(dw::ReadSetting(L"Connection"), L"");
  dw::SetProductKey(dw::kDialWardProductKey);
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, dw::ProductSubkey(L"Settings").c_str(), Unique(L"StoreTest").c_str());
  SHDeleteKeyW(HKEY_LOCAL_MACHINE, key.substr(1).c_str());
}

TEST(StoreFailures, TheServiceGoneBetweenChoiceAndWriteIsReported) {
  const std::wstring key = storetest::TestProductKey(L"gone");
  dw::SetProductKey(key);
  storetest::WriteProtectedKey protect(dw::ProductSubkey(L"Settings"));
  ASSERT_TRUE(protect.Applied());
  const std::wstring gate = Unique(L"dw-store-gate-");
  dw::ScopedHandle chosen(CreateEventW(nullptr, TRUE, FALSE, (gate + L"-chosen").c_str()));
  dw::ScopedHandle go(CreateEventW(nullptr, TRUE, FALSE, (gate + L"-go").c_str()));
  auto service = std::make_unique<dwtest::ConsoleService>(SuiteFolder());
  ASSERT_TRUE(service->Ready());

  dw::test::ProcessResult result;
  std::thread probe([&] {
    result = Probe(SuiteFolder(), L"/key=\"" + key + L"\" gated-set " + gate + L" Download \"|ID_HELP||\"");
  });
  EXPECT_EQ(WaitForSingleObject(chosen.Get(), 30000), WAIT_OBJECT_0) << "the probe chose its store";
  service.reset();  // the service ends while the probe holds the framework library as its store
  SetEvent(go.Get());
  probe.join();
  EXPECT_EQ(result.exitCode, 2u) << result.output;
  EXPECT_EQ(dw::ReadSetting(L"Download"), L"");
  dw::SetProductKey(dw::kDialWardProductKey);
  SHDeleteKeyW(HKEY_LOCAL_MACHINE, key.substr(1).c_str());
}

}  // namespace
