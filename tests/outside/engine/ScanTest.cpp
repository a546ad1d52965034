// Scans through the handlers: a folder tree with the fixtures among other files, stopping on the
// caller's answer, the white list and the filters, and dialers found running in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "EngineApi.h"
#include "OutsideExports.h"

namespace dwtest {
namespace {

// Runs the engine's scans with two handlers that write what they are told into a recorder, then
// compares the record with the tree of files each test builds. SetUp points gRecorder at the
// fixture's recorder before it sets the handlers, and the recorder is emptied between scans so
// that counts belong to one scan. White lists, extension lists and scan settings outlast a scan,
// so the tests put them back before they expect the full result again.
struct Report {
  uint8_t type;
  std::wstring object;
  std::wstring name;
  uint8_t kind;
  bool operator<(const Report& other) const { return object < other.object; }
};

// What the handlers saw; the engine calls them on the scanning thread, which is the test's.
struct Recorder {
  std::vector<std::pair<uint8_t, std::wstring>> messages;
  std::vector<Report> reports;
  int stopAtFile = 0;  // answer "stop" to this file message (1-based); 0: never
  int filesSeen = 0;
  bool messageAfterStop = false;

  std::vector<std::wstring> Progress() const {
    std::vector<std::wstring> values;
    for (const auto& [type, text] : messages) {
      // Type 20 carries the progress as text, such as "1.0000"; the values keep the order in which
      // they came.
      if (type == 20) values.push_back(text);
    }
    return values;
  }
  // A set hides an object reported twice, which is why the tests also check the number the scan
  // returns.
  std::set<std::wstring> Objects() const {
    std::set<std::wstring> objects;
    for (const auto& report : reports) objects.insert(report.object);
    return objects;
  }
};

// The handlers are plain functions without a context argument, so they reach the recorder through
// this pointer. It is valid only between SetUp and TearDown.
Recorder* gRecorder = nullptr;

int32_t WINAPI OnMessage(uint8_t type, const wchar_t* text) {
  // Checked before this message is counted. With stopAtFile 2, the second file message still sees
  // one file and passes; whatever comes after it sees two and sets the flag.
  if (gRecorder->stopAtFile != 0 && gRecorder->filesSeen >= gRecorder->stopAtFile) gRecorder->messageAfterStop = true;
  gRecorder->messages.emplace_back(type, text);
  if (type != 1) return 0;
  // The count is at least 1 here, so a stopAtFile of 0 never matches and the scan runs to its end.
  return ++gRecorder->filesSeen == gRecorder->stopAtFile ? 1 : 0;
}

int32_t WINAPI OnInfection(uint8_t type, const wchar_t* object, const wchar_t* name, uint8_t kind) {
  // The texts are copied into strings here, so nothing depends on the engine's pointers after the
  // call.
  gRecorder->reports.push_back({type, object, name, kind});
  return 1;
}

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dll_.Loaded());
    ASSERT_TRUE(api_.Complete());
    ASSERT_TRUE(scratch_.Created());
    // Set ahead of the handlers, so that none of them can be called without a recorder.
    gRecorder = &recorder_;
    api_.SetMessageHandler(&OnMessage);
    api_.SetInfectionHandler(&OnInfection);
    BuildTree();
  }
  void TearDown() override { gRecorder = nullptr; }

  void Copy(const wchar_t* fixture, const std::wstring& relative) {
    // A failed ASSERT leaves only this helper, and BuildTree goes on. During SetUp the recorded
    // failure still keeps the test body from running.
    ASSERT_TRUE(CopyFileW((OutsideLibrary::ExeFolder() + fixture).c_str(), (scratch_ / relative).c_str(), FALSE));
  }

  // tree\ with three dialers and five other files at several depths; other\ with one more dialer.
  void BuildTree() {
    // Parents stand before their children, since each call makes a single level.
    for (const wchar_t* folder : {L"tree", L"tree\\a", L"tree\\b", L"tree\\b\\c", L"other", L"other\\x"}) {
      ASSERT_TRUE(CreateDirectoryW((scratch_ / folder).c_str(), nullptr));
    }
    Copy(L"dialer_ras.exe", L"tree\\a\\dialer_ras.exe");
    // Renamed to .scr so that the extension filters can tell this dialer from the three that end
    // in .exe.
    Copy(L"dialer_tapi.exe", L"tree\\b\\c\\dialer_tapi.scr");
    Copy(L"dialer_capi.exe", L"tree\\dialer_capi.exe");
    Copy(L"clean.exe", L"tree\\clean.exe");
    Copy(L"dialer_ras.exe", L"other\\x\\second.exe");
    ASSERT_TRUE(WriteBytes(scratch_ / L"tree\\readme.txt", "nothing to see"));
    ASSERT_TRUE(WriteBytes(scratch_ / L"tree\\b\\data.bin", std::string(100000, '\x5A')));
    // It begins like a program but ends after those two bytes, so it must be announced and not
    // reported.
    ASSERT_TRUE(WriteBytes(scratch_ / L"tree\\b\\c\\notes.txt", "MZ"));
    ASSERT_TRUE(WriteBytes(scratch_ / L"tree\\a\\empty.dat", ""));
  }

  std::set<std::wstring> AllDialers() const {
    return {scratch_ / L"tree\\a\\dialer_ras.exe", scratch_ / L"tree\\b\\c\\dialer_tapi.scr",
            scratch_ / L"tree\\dialer_capi.exe", scratch_ / L"other\\x\\second.exe"};
  }

  int32_t ScanBoth() {
    // The assignment keeps the object's address, so gRecorder stays valid. It also clears
    // stopAtFile, so a test that wants to stop a scan can't use this helper.
    recorder_ = Recorder{};
    // The folders go in as one text, with a bar before, between and after them.
    const std::wstring folders = L"|" + (scratch_ / L"tree") + L"|" + (scratch_ / L"other") + L"|";
    return api_.ScanDirectory(folders.c_str());
  }

  OutsideLibrary dll_{L"engine.dll"};
  BoundExports<dw::engine::Exports> api_{dll_};
  TempFolder scratch_;
  Recorder recorder_;
};

TEST_F(ScanTest, DirectoryScanReportsExactlyTheDialersWithProgressToTheEnd) {
  EXPECT_EQ(ScanBoth(), 4);
  EXPECT_EQ(recorder_.Objects(), AllDialers());
  for (const auto& report : recorder_.reports) {
    EXPECT_EQ(report.type, 0);
    // The kind is worked out from the path. second.exe has neither word in its name and falls
    // through to 1, which is right for a copy of dialer_ras.exe.
    const int kind = report.object.find(L"tapi") != std::wstring::npos   ? 2
                     : report.object.find(L"capi") != std::wstring::npos ? 3
                                                                        : 1;
    EXPECT_EQ(report.kind, kind) << std::string(report.object.begin(), report.object.end());
    EXPECT_EQ(report.name.rfind(L"Heuristic.Dialer.", 0), 0u);
  }
  EXPECT_EQ(recorder_.filesSeen, 9);  // every file, dialer or not, is announced once
  const auto progress = recorder_.Progress();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), L"1.0000");
  // This compares text, which agrees with the order of the numbers as long as the values are
  // written at one width.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(ScanTest, AnAnswerAskingToStopEndsTheScanAtOnce) {
  recorder_ = Recorder{};
  recorder_.stopAtFile = 2;
  const std::wstring folders = L"|" + (scratch_ / L"tree") + L"|" + (scratch_ / L"other") + L"|";
  const int32_t found = api_.ScanDirectory(folders.c_str());
  EXPECT_EQ(recorder_.filesSeen, 2);
  EXPECT_FALSE(recorder_.messageAfterStop);
  // The stop is answered when the second file is announced, so only the first can have been
  // reported. Which file comes first is left open, hence at most one.
  EXPECT_LE(found, 1);
  EXPECT_EQ(static_cast<size_t>(found), recorder_.reports.size());
}

TEST_F(ScanTest, WhiteListAndFiltersKeepDetectionsOut) {
  const std::wstring ras = scratch_ / L"tree\\a\\dialer_ras.exe";
  // A folder, a detection name and a file path, as upper-cased settings entries.
  std::wstring folder = scratch_ / L"TREE\\A\\";
  // The whole path is upper-cased in place, scratch folder included, so a match shows that case is
  // ignored.
  CharUpperW(folder.data());
  ASSERT_EQ(api_.AddItemToWhiteList(folder.c_str()), 1);
  ASSERT_EQ(api_.AddItemToWhiteList(L"HEURISTIC.DIALER.CAPI"), 1);
  // The folder entry takes out tree\a\dialer_ras.exe and the name entry takes out the CAPI dialer.
  // second.exe is a RAS dialer too but lies in another folder, so it stays.
  EXPECT_EQ(ScanBoth(), 2);
  EXPECT_EQ(recorder_.Objects(), (std::set<std::wstring>{scratch_ / L"tree\\b\\c\\dialer_tapi.scr",
                                                         scratch_ / L"other\\x\\second.exe"}));
  api_.ClearWhiteList();
  EXPECT_EQ(ScanBoth(), 4);

  ASSERT_TRUE(api_.SetExcludeExtensionList(L"*.exe; .SCR"));
  // The list comes back in one form: stars, dots and blanks gone, upper-cased, with bars around
  // each entry.
  EXPECT_EQ(std::wstring(api_.GetExcludeExtensionList()), L"|EXE|SCR|");
  EXPECT_EQ(ScanBoth(), 0);
  // These are readme.txt, data.bin, notes.txt and empty.dat: excluded files aren't even announced.
  EXPECT_EQ(recorder_.filesSeen, 4);  // only the files that are neither EXE nor SCR
  ASSERT_TRUE(api_.ResetExcludeExtensionList());
  EXPECT_EQ(std::wstring(api_.GetExcludeExtensionList()), L"");

  ASSERT_TRUE(api_.SetExtensionList(L"scr|txt"));
  // The two .txt files are looked at as well but are no dialers, which leaves the .scr one.
  EXPECT_EQ(ScanBoth(), 1);
  EXPECT_EQ(recorder_.Objects(), std::set<std::wstring>{scratch_ / L"tree\\b\\c\\dialer_tapi.scr"});
  ASSERT_TRUE(api_.ResetExtensionList());

  // With the first flag off nothing in the tree is reported, although the other two are on.
  ASSERT_TRUE(api_.SetInfectionFilter(false, true, true));
  EXPECT_EQ(ScanBoth(), 0);
  ASSERT_TRUE(api_.SetInfectionFilter(true, true, true));
  EXPECT_EQ(ScanBoth(), 4);
}

TEST_F(ScanTest, EachSettingsProfileKeepsItsOwnSettingsUntilReleased) {
  constexpr uint32_t kProfile = 7;
  // The choice holds for the calling thread, and the scans below run on it. Profile 0 stands for
  // the process-wide settings.
  api_.SelectSettingsProfile(kProfile);
  ASSERT_TRUE(api_.SetInfectionFilter(false, false, false));
  ASSERT_TRUE(api_.SetExtensionList(L"scr"));
  EXPECT_EQ(ScanBoth(), 0);
  // The process-wide settings are untouched.
  api_.SelectSettingsProfile(0);
  EXPECT_EQ(std::wstring(api_.GetExtensionList()), L"");
  EXPECT_EQ(ScanBoth(), 4);
  api_.SelectSettingsProfile(kProfile);
  // The list set before the switch to profile 0 is still there when the profile is chosen again.
  EXPECT_EQ(std::wstring(api_.GetExtensionList()), L"|SCR|");
  // A released profile reads the process-wide settings again, also for a thread that still has it.
  api_.ReleaseSettingsProfile(kProfile);
  EXPECT_EQ(std::wstring(api_.GetExtensionList()), L"");
  EXPECT_EQ(ScanBoth(), 4);
  // Leaves the thread on the process-wide settings for whatever runs next.
  api_.SelectSettingsProfile(0);
}

TEST_F(ScanTest, AWhiteListHoldsABoundedNumberOfEntries) {
  // The same text counts each time it is added, so equal entries use up the 4096 places as
  // different ones would.
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(api_.AddItemToWhiteList(L"HEURISTIC.DIALER.NONE"), 1) << i;
  EXPECT_EQ(api_.AddItemToWhiteList(L"HEURISTIC.DIALER.RAS"), 0);
  // The refused entry has no effect: both RAS dialers are still among the four.
  EXPECT_EQ(ScanBoth(), 4);
  api_.ClearWhiteList();
  // Clearing frees the places, so the entry refused above is now taken.
  EXPECT_EQ(api_.AddItemToWhiteList(L"HEURISTIC.DIALER.RAS"), 1);
  api_.ClearWhiteList();
}

TEST_F(ScanTest, SingleFileScanAnnouncesAndReports) {
  recorder_ = Recorder{};
  EXPECT_EQ(api_.ScanFile((scratch_ / L"tree\\dialer_capi.exe").c_str()), 1);
  EXPECT_EQ(recorder_.filesSeen, 1);
  ASSERT_EQ(recorder_.reports.size(), 1u);
  EXPECT_EQ(recorder_.reports[0].kind, 3);
  EXPECT_EQ(recorder_.Progress().back(), L"1.0000");
  // Emptied so that the report of the first scan can't be taken for one of the clean file.
  recorder_ = Recorder{};
  EXPECT_EQ(api_.ScanFile((scratch_ / L"tree\\clean.exe").c_str()), 0);
  EXPECT_TRUE(recorder_.reports.empty());
}

TEST_F(ScanTest, ArchivesAreLookedIntoWhenTheSettingsAskForIt) {
  ASSERT_TRUE(CreateDirectoryW((scratch_ / L"archives").c_str(), nullptr));
  Copy(L"dialers.zip", L"archives\\dialers.zip");
  const std::wstring archive = scratch_ / L"archives\\dialers.zip";
  const std::wstring folders = L"|" + (scratch_ / L"archives") + L"|";

  // Only the lowest bit is looked at, as the other settings don't matter here.
  EXPECT_EQ(api_.GetScanSettings() & 0x01, 0x01);  // on unless the caller turns it off
  recorder_ = Recorder{};
  EXPECT_EQ(api_.ScanDirectory(folders.c_str()), 1);
  ASSERT_EQ(recorder_.reports.size(), 1u);
  // A member is named by the archive's path, a slash and its own name, and RemoveInfection takes
  // the same form below.
  EXPECT_EQ(recorder_.reports[0].object, archive + L"/dialer_tapi.exe");
  EXPECT_EQ(recorder_.reports[0].kind, 2);

  // This is 0x29 without the bit 0x01, so nothing but the look into archives changes.
  ASSERT_EQ(api_.SetScanSettings(0x28), 1);
  EXPECT_EQ(api_.GetScanSettings(), 0x28);
  EXPECT_EQ(api_.ScanDirectory(folders.c_str()), 0);
  ASSERT_EQ(api_.SetScanSettings(0x29), 1);
  // Members larger than the unpacking limit are left packed.
  ASSERT_EQ(api_.SetCompressedFileSize(1000), 1);
  EXPECT_EQ(api_.ScanDirectory(folders.c_str()), 0);
  // A limit beyond 256 MB is refused and the one in force stays.
  EXPECT_EQ(api_.SetCompressedFileSize((256 << 20) + 1), 0);
  // Still nothing found, which shows that 1000 is in force: under the refused limit the member
  // would have been unpacked and reported.
  EXPECT_EQ(api_.ScanDirectory(folders.c_str()), 0);
  ASSERT_EQ(api_.SetCompressedFileSize(16 << 20), 1);

  // Quarantining a member takes the whole archive.
  ASSERT_EQ(api_.SetQuarantineDirectoryPath((scratch_ / L"quarantine").c_str()), 1);
  EXPECT_EQ(api_.RemoveInfection(0, (archive + L"/dialer_tapi.exe").c_str(), L"Heuristic.Dialer.TAPI", 0, 1), 1);
  EXPECT_FALSE(FileExists(archive));
}

// A dialer running in memory is reported as "[<pid>] <path>" with object type 2, and quarantining
// that object ends the process before its file is moved.
TEST_F(ScanTest, MemoryScanFindsARunningDialerThatQuarantineEnds) {
  const std::wstring program = scratch_ / L"other\\x\\second.exe";
  // Kept in a string of its own because CreateProcessW may write to the command line. The quotes
  // keep a path with blanks together as one argument.
  std::wstring commandLine = L"\"" + program + L"\" wait";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &startup, &info));
  // The open handle lets the test still ask about the process after it has ended.
  dw::ScopedHandle process(info.hProcess);
  dw::ScopedHandle thread(info.hThread);
  const std::wstring object = L"[" + std::to_wstring(info.dwProcessId) + L"] " + program;

  // The process shows its modules once the loader has run; retried for a bounded time.
  bool found = false;
  // At most 20 tries with 250 ms after each, so a process that never shows up costs about five
  // seconds of waiting.
  for (int attempt = 0; attempt < 20 && !found; ++attempt) {
    // Emptied for each try, so the checks after the loop concern the last scan alone.
    recorder_ = Recorder{};
    api_.ScanMemory();
    for (const auto& report : recorder_.reports) {
      // Memory holds other processes too, so the test looks for this one and doesn't count
      // reports.
      if (report.object == object && report.type == 2 && report.kind == 1) found = true;
    }
    if (!found) Sleep(250);
  }
  ASSERT_TRUE(found);
  // The message names the program by its path alone; the process number appears only in the
  // report.
  const bool announced = std::any_of(recorder_.messages.begin(), recorder_.messages.end(),
                                     [&](const auto& m) { return m.first == 2 && m.second == program; });
  EXPECT_TRUE(announced);
  EXPECT_EQ(recorder_.Progress().back(), L"1.0000");

  ASSERT_EQ(api_.SetQuarantineDirectoryPath((scratch_ / L"quarantine").c_str()), 1);
  EXPECT_EQ(api_.RemoveInfection(2, object.c_str(), L"Heuristic.Dialer.RAS", 0, 1), 1);
  // The timeout is zero, so the process must already have ended when RemoveInfection returns.
  EXPECT_EQ(WaitForSingleObject(process.Get(), 0), WAIT_OBJECT_0);
  EXPECT_FALSE(FileExists(program));
  ASSERT_EQ(api_.RefreshQuarantineList(), 1);
  wchar_t* source = api_.GetQuarantineList_InfectionPath(0);
  // Fatal, because the next line builds a string from the pointer.
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(std::wstring(source), program);
  // Released only after the comparison above has made its own copy.
  api_.FreeLocalString(source);
}

}  // namespace
}  // namespace dwtest
