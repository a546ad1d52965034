// Inputs crafted to make the engine work without end: import tables that share or overlap, ZIP
// directories that list members again and again, and signature data too large for the matcher.
// Each is scanned or loaded through the exports and must give the result the bounds make it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "CraftedFiles.h"
#include "EngineApi.h"
#include "OutsideExports.h"

namespace dwtest {
namespace {

constexpr int32_t kDefaultSettings = 0x29;  // archives looked into
constexpr int32_t kDefaultMemberLimit = 16 << 20;

class HostileInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dll_.Loaded());
    ASSERT_TRUE(api_.Complete());
    ASSERT_TRUE(scratch_.Created());
    // Other tests in this program may have left their handlers, which outlive their recorders.
    api_.SetMessageHandler(nullptr);
    api_.SetInfectionHandler(nullptr);
    ASSERT_EQ(api_.SetScanSettings(kDefaultSettings), 1);
  }
  void TearDown() override { api_.SetCompressedFileSize(kDefaultMemberLimit); }

  std::wstring Write(const std::wstring& name, const std::string& bytes) {
    const std::wstring path = scratch_ / name;
    EXPECT_TRUE(WriteBytes(path, bytes));
    return path;
  }

  OutsideLibrary dll_{L"engine.dll"};
  BoundExports<dw::engine::Exports> api_{dll_};
  TempFolder scratch_;
};

// 511 descriptors of `filler` whose tables start one entry apart in one long table: distinct
// tables, each as long as a table may be, that overlap.
ImportLayout OverlappingTables(bool dialerFirst, const char* filler = "kernel32.dll") {
  ImportLayout layout;
  layout.tables = {std::vector<std::string>(8192 + 511, "GetTickCount"), {"RasDialA"}};
  for (size_t i = 0; i < 511; ++i) layout.descriptors.push_back({filler, 0, i});
  const ImportLayout::Descriptor dialer{"rasapi32.dll", 1, 0};
  layout.descriptors.insert(dialerFirst ? layout.descriptors.begin() : layout.descriptors.end(), dialer);
  return layout;
}

// A descriptor of another library ahead of the dialing one, pointing at the dialing one's table.
ImportLayout DecoySharingTheDialingTable() {
  ImportLayout layout;
  layout.tables = {{"RasDialA"}};
  layout.descriptors = {{"kernel32.dll", 0, 0}, {"rasapi32.dll", 0, 0}};
  return layout;
}

TEST_F(HostileInputTest, ImportTablesAreReadOncePerTableAndWithinOneBudgetPerFile) {
  struct Case {
    const char* what;
    ImportLayout layout;
    int32_t category;
  };
  const Case cases[] = {
      // Read once, the shared table leaves the budget to the last descriptor.
      {"one table shared by 511 descriptors, the dialing import after them", SharedImportTableBomb(), 1},
      {"overlapping tables, the dialing import first", OverlappingTables(true), 1},
      // The dialing libraries' descriptors are read first: neither tables that spend the file's
      // budget ahead of them nor a decoy that shares their table hides them.
      {"overlapping tables, the dialing import after them", OverlappingTables(false), 1},
      {"a decoy descriptor sharing the dialing table", DecoySharingTheDialingTable(), 1},
      // Two tables of 8192 entries spend the file's 16384; the walk ends before the last
      // descriptor. A file beyond the budget is taken to bind at run time, and the names it
      // carries (those of the import it hid) still give it away.
      {"overlapping dialing-library tables, the dialing import after them", OverlappingTables(false, "tapi32.dll"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring path = Write(L"imports.exe", ProgramWithImports(c.layout));
    EXPECT_EQ(api_.DialerFileScan(path.c_str()), c.category);
  }
}

// 511 descriptors of `filler` over overlapping tables that spend the walk's budget, then the
// run-time binding functions from kernel32.dll.
ImportLayout BindingAfterDecoys(const char* filler) {
  ImportLayout layout;
  layout.tables = {std::vector<std::string>(8192 + 511, "GetTickCount"), {"LoadLibraryA", "GetProcAddress"}};
  for (size_t i = 0; i < 511; ++i) layout.descriptors.push_back({filler, 0, i});
  layout.descriptors.push_back({"kernel32.dll", 1, 0});
  return layout;
}

TEST_F(HostileInputTest, DecoyImportTablesCannotHideTheRunTimeBindingFunctions) {
  ASSERT_EQ(api_.SetDatabaseDirectoryPath(OutsideLibrary::ExeFolder().c_str()), 1);
  ASSERT_GT(api_.LoadSignatureDatabase(), 0);
  struct Case {
    const char* what;
    ImportLayout layout;
    const char* names;
    int32_t category;
  };
  const Case cases[] = {
      // The binding libraries are read before the others.
      {"decoys of another library ahead of kernel32.dll", BindingAfterDecoys("user32.dll"), "rasapi32.dll RasDialA", 1},
      // Tables beyond the budget within kernel32.dll itself: the file is taken to bind.
      {"decoys of kernel32.dll ahead of the binding functions", BindingAfterDecoys("kernel32.dll"), "rasapi32.dll RasDialA", 1},
      {"the same decoys without the dialing names", BindingAfterDecoys("kernel32.dll"), "nothing to see", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring path = Write(L"decoys.exe", ProgramWithImports(c.layout) + c.names);
    EXPECT_EQ(api_.DialerFileScan(path.c_str()), c.category);
  }
}

// Export tables that claim more names than they hold, or hold more than are read: the walk ends
// at the table's end or its bound, and what it did not read cannot excuse a dialing import.
TEST_F(HostileInputTest, ExportTablesAreReadWithinTheirBoundsAndCannotHideAnImport) {
  const auto library = [](std::vector<std::string> exports, uint32_t declared) {
    ImportLayout layout;
    layout.tables = {{"RasDialA"}};
    layout.descriptors = {{"rasapi32.dll", 0, 0}};
    layout.library = true;
    layout.exports = std::move(exports);
    layout.declaredExports = declared;
    return layout;
  };
  std::vector<std::string> wrapperPastTheBound(16384, "Filler");
  wrapperPastTheBound.push_back("RasDialA");
  struct Case {
    const char* what;
    ImportLayout layout;
    int32_t category;
  };
  const Case cases[] = {
      {"a table claiming 4294967295 names", library({"DialNow"}, 0xFFFFFFFFu), 1},
      {"a wrapper's claim after 16384 other names", library(wrapperPastTheBound, 0), 1},
      {"a wrapper within the bound", library({"Filler", "RasDialA"}, 0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring path = Write(L"exports.dll", ProgramWithImports(c.layout));
    EXPECT_EQ(api_.DialerFileScan(path.c_str()), c.category);
  }
}

// Programs damaged at random (bytes of the headers and tables, and anywhere else) never stop the
// engine: every one gets a verdict of the category table, the same verdict each time it is asked,
// and the undamaged programs keep theirs.
TEST_F(HostileInputTest, RandomlyDamagedProgramsGetAVerdictAndTheEngineGoesOn) {
  ASSERT_EQ(api_.SetDatabaseDirectoryPath(OutsideLibrary::ExeFolder().c_str()), 1);
  ASSERT_GT(api_.LoadSignatureDatabase(), 0);
  ImportLayout wrapper;
  wrapper.tables = {{"RasDialA", "#3", "LoadLibraryA", "GetProcAddress"}};
  wrapper.descriptors = {{"rasapi32.dll", 0, 0}, {"tapi32.dll", 0, 1, true}, {"kernel32.dll", 0, 2}};
  wrapper.library = true;
  wrapper.exports = {"RasDialW", "Other"};
  struct Seed {
    std::string bytes;
    int32_t category;
  };
  const std::wstring corpus = OutsideLibrary::ExeFolder() + L"dialers\\corpus\\";
  std::vector<Seed> seeds = {
      {ReadBytes(OutsideLibrary::ExeFolder() + L"dialer_ras.exe"), 1},
      {ReadBytes(corpus + L"runtime_xor.exe"), 1},
      {ReadBytes(corpus + L"ordinal_capi.exe"), 3},
      {ReadBytes(corpus + L"ras_wrapper.dll"), 0},
      {ProgramWithImports(wrapper) + "rasapi32.dll lineMakeCall", 2},
  };
  const std::set<int32_t> categories{0, 1, 2, 3, 10, 100};
  uint32_t random = 12345;
  const auto next = [&] { return random = random * 1664525u + 1013904223u; };
  constexpr int kMutantsPerSeed = 200;
  for (size_t s = 0; s < seeds.size(); ++s) {
    const Seed& seed = seeds[s];
    ASSERT_GT(seed.bytes.size(), 1024u);
    const std::wstring original = Write(L"seed.exe", seed.bytes);
    ASSERT_EQ(api_.DialerFileScan(original.c_str()), seed.category) << "seed " << s;
    for (int m = 0; m < kMutantsPerSeed; ++m) {
      std::string mutant = seed.bytes;
      const uint32_t changes = 1 + next() % 8;
      for (uint32_t k = 0; k < changes; ++k) {
        // Half the changes fall into the headers, where the tables are found from.
        const size_t at = (next() % 2 == 0) ? next() % 1024 : next() % mutant.size();
        mutant[at] = static_cast<char>(next() % 4 == 0 ? 0xFF : next() & 0xFF);
      }
      const std::wstring path = Write(L"mutant.exe", mutant);
      const int32_t first = api_.DialerFileScan(path.c_str());
      EXPECT_TRUE(categories.count(first)) << "seed " << s << " mutant " << m << ": " << first;
      EXPECT_EQ(api_.DialerFileScan(path.c_str()), first) << "seed " << s << " mutant " << m;
    }
    EXPECT_EQ(api_.DialerFileScan(original.c_str()), seed.category) << "seed " << s;
  }
}

TEST_F(HostileInputTest, ArchiveMembersAreVisitedOnceAndWithinOneBudgetPerArchive) {
  const ZipMember dialer{"dialer.exe", ReadBytes(OutsideLibrary::ExeFolder() + L"dialer_tapi.exe")};
  ASSERT_FALSE(dialer.bytes.empty());
  constexpr int32_t kSmallLimit = 1 << 20;
  ASSERT_LE(dialer.bytes.size(), static_cast<size_t>(kSmallLimit));
  std::vector<ZipMember> limitSized;
  for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin", "e.bin"}) {
    limitSized.push_back({name, std::string(kSmallLimit, '\0')});
  }
  std::vector<ZipMember> dialerLast = limitSized;
  dialerLast.push_back(dialer);
  std::vector<ZipMember> dialerFirst = limitSized;
  dialerFirst.insert(dialerFirst.begin(), dialer);
  const std::vector<size_t> eachOnce{0, 1, 2, 3, 4, 5};

  struct Case {
    const char* what;
    std::string archive;
    int32_t memberLimit;
    int32_t found;
  };
  const Case cases[] = {
      // Each listing would otherwise unpack and report the member again.
      {"the dialer listed 100 times", ZipArchive({dialer}, std::vector<size_t>(100, 0)), kDefaultMemberLimit, 1},
      {"the dialer, then five members of the limit", ZipArchive(dialerFirst, eachOnce), kSmallLimit, 1},
      // The archive's size and four members of the limit are all a walk unpacks; it ends there.
      {"five members of the limit, then the dialer", ZipArchive(dialerLast, eachOnce), kSmallLimit, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(api_.SetCompressedFileSize(c.memberLimit), 1);
    const std::wstring path = Write(L"archive.zip", c.archive);
    EXPECT_EQ(api_.ScanFile(path.c_str()), c.found);
  }
}

// Signature lines with leads of `length` characters, each drawn from the characters a pattern may
// hold (without '#', which would end the lead).
std::string PatternLines(const char* category, size_t count, size_t length, uint32_t seed) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += std::string(category) + "\tDialer.Test." + std::to_string(i) + "\t";
    for (size_t j = 0; j < length; ++j) {
      seed = seed * 1664525u + 1013904223u;
      const char c = static_cast<char>(0x24 + (seed >> 24) % (0x7F - 0x24));  // '$' to '~'
      text.push_back(c);
    }
    text += "\r\n";
  }
  return text;
}

TEST_F(HostileInputTest, SignatureDataBeyondTheMatchersLimitIsTurnedAwayWhole) {
  for (const wchar_t* folder : {L"db", L"db\\Signatures"}) ASSERT_TRUE(CreateDirectoryW((scratch_ / folder).c_str(), nullptr));
  Write(L"db\\Signatures\\00000001.sig", "100\tHeuristic.Dialer.PremiumNumber\t0900#######\r\n");
  ASSERT_EQ(api_.SetDatabaseDirectoryPath((scratch_ / L"db").c_str()), 1);
  ASSERT_EQ(api_.LoadSignatureDatabase(), 1);
  // A premium number beside a phone-book entry dialled by the system's dialer: another dialer.
  const std::wstring premium = Write(L"premium.exe", ProgramWithImports({}) + "rasphone -d Call 09001234567 now");

  struct Case {
    const char* what;
    std::string added;
    int32_t loaded;  // -1: turned away, the data loaded before stays
  };
  const Case cases[] = {
      // Far more than the shipped data, still well inside the limit.
      {"a thousand company references", PatternLines("10", 1000, 32, 1), 1001},
      // About 180 states of 70 table cells each per line: twice the limit.
      {"2400 long patterns", PatternLines("100", 2400, 60, 2), -1},
  };
  uint32_t count = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(L"db\\Signatures\\00000002.sig", c.added);
    EXPECT_EQ(api_.LoadSignatureDatabase(), c.loaded);
    if (c.loaded >= 0) count = static_cast<uint32_t>(c.loaded);
    EXPECT_EQ(api_.GetSignatureCount(), count);
    EXPECT_EQ(api_.DialerFileScan(premium.c_str()), 100);
  }
}

}  // namespace
}  // namespace dwtest
