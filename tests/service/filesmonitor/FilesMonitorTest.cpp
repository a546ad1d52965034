// Files monitor end to end: real folders watched while Wine's cmd.exe copies, overwrites and deletes files.
//
// Nothing here sleeps to see whether something happened. A test waits (with a bound) for a report it
// expects; to show that a change was NOT reported it then copies a marker file into a folder watched
// after the others and waits for that: the monitor thread handles folders one at a time, lowest wait
// slot first, so every report caused by earlier changes has arrived before the marker's.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "FilesMonitor.h"
#include "Handle.h"
#include "RunProcess.h"
#include "ScratchFolder.h"

namespace {

// Bound on anything that must happen: a cmd.exe start and a scan take a small part of it.
constexpr DWORD kBoundMs = 20000;

std::wstring Upper(std::wstring text) {
  CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

std::wstring Lower(std::wstring text) {
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// One command through Wine's own cmd.exe; true when it ran and reported success.
// Success, or what cmd.exe said about the failure.
testing::AssertionResult Cmd(const std::wstring& command) {
  const dw::test::ProcessResult result = dw::test::RunProcess(L"cmd.exe /c " + command);
  if (result.started && result.exitCode == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "cmd.exe /c " << std::string(command.begin(), command.end()) << " "
                                     << (result.started ? "exited with " + std::to_string(result.exitCode) : "did not start")
                                     << ": " << result.output;
}

using dwtest::RemoveTree;
using dwtest::WriteBytes;

// Removes a folder and everything in it while the monitor holds it open. On Windows that is cmd.exe's
// rmdir. Wine's own calls only mark a folder that another handle holds open: it stays visible, no
// change is signalled and it goes when the last handle closes, so under Wine the host's rm removes
// it, and the host's file system reports that at once.
bool RemoveFolderNow(const std::wstring& path) {
  using UnixFileName = char*(CDECL*)(const wchar_t*);
  const auto unixFileName = reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixFileName == nullptr) return static_cast<bool>(Cmd(L"rmdir /s /q " + Quoted(path)));

  char* unixName = unixFileName(path.c_str());
  if (unixName == nullptr) return false;
  std::wstring unixPath(MultiByteToWideChar(CP_UTF8, 0, unixName, -1, nullptr, 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, unixName, -1, unixPath.data(), static_cast<int>(unixPath.size()));
  unixPath.resize(unixPath.size() - 1);
  HeapFree(GetProcessHeap(), 0, unixName);
  const dw::test::ProcessResult result =
      dw::test::RunProcess(L"start.exe /wait /unix /bin/rm -r -f " + Quoted(unixPath));
  if (!result.started || result.exitCode != 0) return false;
  // Wine may still answer from what it knew of the folder for a moment after the host removed it.
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    Sleep(10);
  }
  return false;
}

// A fresh folder with a mixed-case name (so that upper-casing shows), removed with its contents.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::wstring parent = {}) {
    static LONG counter = 0;
    if (parent.empty()) {
      wchar_t temp[MAX_PATH + 1] = {};
      GetTempPathW(MAX_PATH + 1, temp);
      parent = temp;
      parent.pop_back();  // its trailing backslash
    }
    path_ = parent + L"\\Dw Fm " + std::to_wstring(GetCurrentProcessId()) + L"_" +
            std::to_wstring(InterlockedIncrement(&counter));
    created_ = CreateDirectoryW(path_.c_str(), nullptr) != FALSE;
  }
  ~ScratchFolder() { RemoveTree(path_); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool Created() const { return created_; }
  const std::wstring& Path() const { return path_; }
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }
  // How the monitor names a file of this folder.
  std::wstring Reported(const std::wstring& upperName) const { return Upper(path_) + L"\\" + upperName; }

 private:
  std::wstring path_;
  bool created_ = false;
};

struct Report {
  uint8_t event;
  std::wstring path;
  bool operator==(const Report&) const = default;
};
void PrintTo(const Report& report, std::ostream* out) {
  *out << "{" << static_cast<int>(report.event) << ", " << ::testing::PrintToString(report.path) << "}";
}

// The monitor's callback: records every report and answers 1 unless told otherwise for a path.
class Recorder {
 public:
  void SetAnswer(const std::wstring& path, int32_t answer) {
    std::lock_guard guard(lock_);
    answers_[path] = answer;
  }
  // Runs before each answer, on the monitor thread and outside the recorder's lock.
  void SetBeforeAnswer(std::function<void()> hook) {
    std::lock_guard guard(lock_);
    beforeAnswer_ = std::move(hook);
  }

  int32_t operator()(uint8_t event, const std::wstring& path) {
    std::function<void()> hook;
    {
      std::lock_guard guard(lock_);
      hook = beforeAnswer_;
    }
    if (hook) hook();
    std::lock_guard guard(lock_);
    reports_.push_back({event, path});
    changed_.notify_all();
    const auto answer = answers_.find(path);
    return answer == answers_.end() ? 1 : answer->second;
  }

  bool WaitFor(const Report& report) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, std::chrono::milliseconds(kBoundMs), [&] {
      return std::find(reports_.begin(), reports_.end(), report) != reports_.end();
    });
  }

  std::vector<Report> Reports() {
    std::lock_guard guard(lock_);
    return reports_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Report> reports_;
  std::map<std::wstring, int32_t> answers_;
  std::function<void()> beforeAnswer_;
};

std::shared_ptr<dw::TFilesMonitor> StartMonitor(const std::shared_ptr<Recorder>& recorder) {
  return dw::TFilesMonitor::Start(
      [recorder](uint8_t event, const std::wstring& path) { return (*recorder)(event, path); });
}

class FilesMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(source_.Created());
    ASSERT_TRUE(WriteBytes(source_.File(L"one.txt"), "content one\r\n"));
    ASSERT_TRUE(markers_.Created());
    monitor_ = StartMonitor(recorder_);
    ASSERT_NE(nullptr, monitor_);
  }

  void TearDown() override {
    if (!monitor_) return;
    monitor_->Stop();
    EXPECT_TRUE(monitor_->WaitUntilEnded(kBoundMs));
  }

  // A scratch folder that outlives the monitor: it is removed only after TearDown has stopped the
  // monitor, so no change handle or digest in progress keeps it from going.
  const ScratchFolder& NewFolder(const std::wstring& parent = {}) {
    folders_.push_back(std::make_unique<ScratchFolder>(parent));
    EXPECT_TRUE(folders_.back()->Created());
    return *folders_.back();
  }

  // Copies the prepared file into a folder through cmd.exe.
  testing::AssertionResult CopyIn(const ScratchFolder& folder, const std::wstring& name) {
    return Cmd(L"copy /y " + Quoted(source_.File(L"one.txt")) + L" " + Quoted(folder.File(name)));
  }

  // Watches the markers folder; call it after adding the folders under test, so that it gets the
  // highest wait slot.
  void WatchMarkers() { ASSERT_TRUE(monitor_->AddFolder(markers_.Path())); }

  // Every report so far, apart from the markers, once all changes made before have been handled.
  std::vector<Report> Settle() {
    const std::wstring name = L"Mark" + std::to_wstring(++marks_) + L".txt";
    EXPECT_TRUE(CopyIn(markers_, name));
    EXPECT_TRUE(recorder_->WaitFor({dw::kFileNewOrChanged, markers_.Reported(Upper(name))})) << "marker " << marks_;
    std::vector<Report> reports = recorder_->Reports();
    const std::wstring markerFolder = Upper(markers_.Path()) + L"\\";
    std::erase_if(reports, [&](const Report& r) { return r.path.starts_with(markerFolder); });
    return reports;
  }

  ScratchFolder source_;
  ScratchFolder markers_;
  std::vector<std::unique_ptr<ScratchFolder>> folders_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<dw::TFilesMonitor> monitor_;
  int marks_ = 0;
};

TEST_F(FilesMonitorTest, AcceptedNewFileIsReportedOnceAndThenStaysQuiet) {
  const ScratchFolder& folder = NewFolder();
  ASSERT_TRUE(monitor_->AddFolder(folder.Path()));
  WatchMarkers();

  ASSERT_TRUE(CopyIn(folder, L"First.txt"));
  const Report first{dw::kFileNewOrChanged, folder.Reported(L"FIRST.TXT")};
  EXPECT_EQ(std::vector<Report>{first}, Settle());

  // Another file arriving is a change in the folder; the accepted one is not asked about again.
  ASSERT_TRUE(CopyIn(folder, L"Second.txt"));
  const Report second{dw::kFileNewOrChanged, folder.Reported(L"SECOND.TXT")};
  EXPECT_EQ((std::vector<Report>{first, second}), Settle());
}

TEST_F(FilesMonitorTest, RefusedNewFileIsReportedAgainAtTheNextChange) {
  const ScratchFolder& folder = NewFolder();
  ASSERT_TRUE(monitor_->AddFolder(folder.Path()));
  WatchMarkers();
  const Report first{dw::kFileNewOrChanged, folder.Reported(L"FIRST.TXT")};
  const Report second{dw::kFileNewOrChanged, folder.Reported(L"SECOND.TXT")};
  const Report third{dw::kFileNewOrChanged, folder.Reported(L"THIRD.TXT")};

  recorder_->SetAnswer(first.path, 0);
  ASSERT_TRUE(CopyIn(folder, L"First.txt"));
  EXPECT_EQ(std::vector<Report>{first}, Settle());

  // The next change asks about it again (the folder is listed in no particular order); accepted now.
  recorder_->SetAnswer(first.path, 1);
  ASSERT_TRUE(CopyIn(folder, L"Second.txt"));
  std::vector<Report> reports = Settle();
  ASSERT_EQ(3u, reports.size());
  EXPECT_TRUE(std::is_permutation(reports.begin() + 1, reports.end(), std::vector<Report>{first, second}.begin()));

  ASSERT_TRUE(CopyIn(folder, L"Third.txt"));
  reports = Settle();
  ASSERT_EQ(4u, reports.size());
  EXPECT_EQ(third, reports.back());
}

TEST_F(FilesMonitorTest, OverwriteIsReportedOnlyWhenTheContentChanges) {
  const ScratchFolder& folder = NewFolder();
  const std::wstring file = folder.File(L"Known.txt");
  // Written before watching, so it is in the first snapshot.
  ASSERT_TRUE(Cmd(L"echo same> " + Quoted(file)));
  ASSERT_TRUE(monitor_->AddFolder(folder.Path()));
  WatchMarkers();
  const Report known{dw::kFileNewOrChanged, folder.Reported(L"KNOWN.TXT")};

  struct Step {
    const wchar_t* text;
    int32_t answer;
    bool reported;
  };
  const Step steps[] = {
      {L"same", 1, false},   // the content of the first snapshot
      {L"other", 1, true},   // changed, and accepted: the new content is the known one
      {L"other", 1, false},
      {L"third", 0, true},   // changed and refused: forgotten
      {L"third", 1, true},   // so the same content is new again
      {L"third", 1, false},
  };
  std::vector<Report> expected;
  for (const Step& step : steps) {
    recorder_->SetAnswer(known.path, step.answer);
    ASSERT_TRUE(Cmd(L"echo " + std::wstring(step.text) + L"> " + Quoted(file)));
    if (step.reported) expected.push_back(known);
    EXPECT_EQ(expected, Settle()) << "after writing " << ::testing::PrintToString(std::wstring(step.text));
  }
}

TEST_F(FilesMonitorTest, DeletedFileIsReportedAndForgottenWhateverTheAnswer) {
  const int32_t answers[] = {0, 1, 7};
  std::vector<const ScratchFolder*> folders;
  for (size_t i = 0; i < std::size(answers); ++i) {
    folders.push_back(&NewFolder());
    ASSERT_TRUE(CopyIn(*folders.back(), L"Known.txt"));  // in the first snapshot
    ASSERT_TRUE(monitor_->AddFolder(folders.back()->Path()));
  }
  WatchMarkers();

  std::vector<Report> expected;
  for (size_t i = 0; i < std::size(answers); ++i) {
    const std::wstring known = folders[i]->Reported(L"KNOWN.TXT");
    recorder_->SetAnswer(known, answers[i]);
    ASSERT_TRUE(Cmd(L"del " + Quoted(folders[i]->File(L"Known.txt"))));
    expected.push_back({dw::kFileDeleted, known});
    EXPECT_EQ(expected, Settle()) << "answer " << answers[i];

    // Gone from the snapshot: the next change in the folder does not ask about it again ...
    ASSERT_TRUE(CopyIn(*folders[i], L"Other.txt"));
    expected.push_back({dw::kFileNewOrChanged, folders[i]->Reported(L"OTHER.TXT")});
    EXPECT_EQ(expected, Settle()) << "answer " << answers[i];

    // ... and the same content coming back is a new file.
    recorder_->SetAnswer(known, 1);
    ASSERT_TRUE(CopyIn(*folders[i], L"Known.txt"));
    expected.push_back({dw::kFileNewOrChanged, known});
    EXPECT_EQ(expected, Settle()) << "answer " << answers[i];
  }
}

TEST_F(FilesMonitorTest, FolderIsWatchedUnderOneKeyWhateverItsSpelling) {
  const ScratchFolder& folder = NewFolder();
  const ScratchFolder& unwatched = NewFolder();
  ASSERT_TRUE(monitor_->AddFolder(folder.Path()));
  for (const std::wstring& spelling :
       {folder.Path(), folder.Path() + L"\\", Upper(folder.Path()) + L"\\", Lower(folder.Path())}) {
    EXPECT_FALSE(monitor_->AddFolder(spelling)) << ::testing::PrintToString(spelling);
  }
  EXPECT_EQ(1u, monitor_->FolderCount());

  for (const std::wstring& path : {unwatched.Path(), unwatched.File(L"missing"), std::wstring()}) {
    EXPECT_FALSE(monitor_->RemoveFolder(path)) << ::testing::PrintToString(path);
  }
  // Removal finds it under another spelling too, and only once; then it can be added again.
  EXPECT_TRUE(monitor_->RemoveFolder(Lower(folder.Path()) + L"\\"));
  EXPECT_FALSE(monitor_->RemoveFolder(folder.Path()));
  EXPECT_TRUE(monitor_->AddFolder(Upper(folder.Path())));
}

TEST_F(FilesMonitorTest, RemovedFolderIsNoLongerWatched) {
  const ScratchFolder& kept = NewFolder();
  const ScratchFolder& removed = NewFolder();
  ASSERT_TRUE(monitor_->AddFolder(removed.Path()));
  ASSERT_TRUE(monitor_->AddFolder(kept.Path()));
  WatchMarkers();
  ASSERT_TRUE(monitor_->RemoveFolder(removed.Path()));

  ASSERT_TRUE(CopyIn(removed, L"Ignored.txt"));
  ASSERT_TRUE(CopyIn(kept, L"Seen.txt"));
  const Report seen{dw::kFileNewOrChanged, kept.Reported(L"SEEN.TXT")};
  EXPECT_EQ(std::vector<Report>{seen}, Settle());
}

TEST_F(FilesMonitorTest, AtMostSixtyTwoFoldersAreWatched) {
  const ScratchFolder& parent = NewFolder();
  std::vector<const ScratchFolder*> folders;
  for (size_t i = 0; i <= dw::kMaxWatchedFolders; ++i) folders.push_back(&NewFolder(parent.Path()));
  for (size_t i = 0; i < dw::kMaxWatchedFolders; ++i) ASSERT_TRUE(monitor_->AddFolder(folders[i]->Path())) << i;
  const ScratchFolder& last = *folders[dw::kMaxWatchedFolders - 1];
  const ScratchFolder& extra = *folders[dw::kMaxWatchedFolders];
  EXPECT_FALSE(monitor_->AddFolder(extra.Path()));
  EXPECT_EQ(62u, monitor_->FolderCount());

  // The last wait slot works.
  ASSERT_TRUE(CopyIn(last, L"Last.txt"));
  EXPECT_TRUE(recorder_->WaitFor({dw::kFileNewOrChanged, last.Reported(L"LAST.TXT")}));

  // The limit counts folders, so a freed slot takes the refused one.
  ASSERT_TRUE(monitor_->RemoveFolder(folders[0]->Path()));
  ASSERT_TRUE(monitor_->AddFolder(extra.Path()));
  ASSERT_TRUE(CopyIn(extra, L"Extra.txt"));
  EXPECT_TRUE(recorder_->WaitFor({dw::kFileNewOrChanged, extra.Reported(L"EXTRA.TXT")}));
}

TEST_F(FilesMonitorTest, OnlyOneMonitorRunsUntilItIsStopped) {
  const ScratchFolder& folder = NewFolder();
  EXPECT_EQ(nullptr, StartMonitor(recorder_));
  EXPECT_EQ(monitor_, dw::TFilesMonitor::Current());

  EXPECT_TRUE(monitor_->Stop());
  EXPECT_TRUE(monitor_->WaitUntilEnded(kBoundMs));
  EXPECT_EQ(nullptr, dw::TFilesMonitor::Current());
  // Its events went with its thread, and it takes no more work.
  EXPECT_FALSE(dw::TFilesMonitor::SignalNamedEvent(dw::kFilesMonitorAbortEvent));
  EXPECT_FALSE(monitor_->Stop());
  EXPECT_FALSE(monitor_->AddFolder(folder.Path()));

  monitor_ = StartMonitor(recorder_);
  ASSERT_NE(nullptr, monitor_);
  ASSERT_TRUE(monitor_->AddFolder(folder.Path()));
  ASSERT_TRUE(CopyIn(folder, L"New.txt"));
  EXPECT_TRUE(recorder_->WaitFor({dw::kFileNewOrChanged, folder.Reported(L"NEW.TXT")}));
}

TEST_F(FilesMonitorTest, DeletingAWatchedFolderEndsTheMonitor) {
  const ScratchFolder& doomed = NewFolder();
  const ScratchFolder& other = NewFolder();
  ASSERT_TRUE(CopyIn(doomed, L"Inside.txt"));
  ASSERT_TRUE(monitor_->AddFolder(doomed.Path()));
  ASSERT_TRUE(monitor_->AddFolder(other.Path()));

  ASSERT_TRUE(RemoveFolderNow(doomed.Path()));
  ASSERT_TRUE(monitor_->WaitUntilEnded(kBoundMs));
  EXPECT_EQ(nullptr, dw::TFilesMonitor::Current());
  EXPECT_EQ(0u, monitor_->FolderCount());

  // A new monitor starts empty and works.
  auto recorder = std::make_shared<Recorder>();
  monitor_ = StartMonitor(recorder);
  ASSERT_NE(nullptr, monitor_);
  EXPECT_EQ(0u, monitor_->FolderCount());
  ASSERT_TRUE(monitor_->AddFolder(other.Path()));
  ASSERT_TRUE(CopyIn(other, L"After.txt"));
  EXPECT_TRUE(recorder->WaitFor({dw::kFileNewOrChanged, other.Reported(L"AFTER.TXT")}));
}

// Clients add and remove folders while the monitor thread waits inside the callback for a user.
TEST_F(FilesMonitorTest, FoldersChangeWhileTheCallbackWaitsForAnAnswer) {
  const ScratchFolder& watched = NewFolder();
  const ScratchFolder& later = NewFolder();
  ASSERT_TRUE(monitor_->AddFolder(watched.Path()));
  // Shared with the callback, which may still run after this test's body has left.
  struct Gate {
    dw::ScopedHandle entered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    dw::ScopedHandle answered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<bool> releasedByTest{false};
  };
  const auto gate = std::make_shared<Gate>();
  recorder_->SetBeforeAnswer([gate] {
    SetEvent(gate->entered.Get());
    // Had the clients below needed the monitor's lock, only this bound would end the wait.
    if (WaitForSingleObject(gate->answered.Get(), kBoundMs) == WAIT_OBJECT_0) gate->releasedByTest = true;
  });

  ASSERT_TRUE(CopyIn(watched, L"Held.txt"));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(gate->entered.Get(), kBoundMs));
  EXPECT_TRUE(monitor_->AddFolder(later.Path()));
  EXPECT_TRUE(monitor_->RemoveFolder(later.Path()));
  EXPECT_TRUE(monitor_->AddFolder(later.Path()));
  SetEvent(gate->answered.Get());
  ASSERT_TRUE(recorder_->WaitFor({dw::kFileNewOrChanged, watched.Reported(L"HELD.TXT")}));
  EXPECT_TRUE(gate->releasedByTest);

  ASSERT_TRUE(CopyIn(later, L"Later.txt"));
  EXPECT_TRUE(recorder_->WaitFor({dw::kFileNewOrChanged, later.Reported(L"LATER.TXT")}));
}

// The service adds folders on its clients' threads, which end when their clients go.
TEST_F(FilesMonitorTest, FolderAddedByAThreadThatEndedIsStillWatched) {
  const ScratchFolder& folder = NewFolder();
  bool added = false;
  std::thread([&] { added = monitor_->AddFolder(folder.Path()); }).join();
  ASSERT_TRUE(added);
  ASSERT_TRUE(CopyIn(folder, L"New.txt"));
  EXPECT_TRUE(recorder_->WaitFor({dw::kFileNewOrChanged, folder.Reported(L"NEW.TXT")}));
}

TEST_F(FilesMonitorTest, AddingAndRemovingWhileTheMonitorScansKeepsItRunning) {
  const ScratchFolder& busy = NewFolder();
  const ScratchFolder& churned = NewFolder();
  ASSERT_TRUE(monitor_->AddFolder(busy.Path()));
  WatchMarkers();

  std::atomic<bool> done{false};
  std::atomic<int> failures{0}, rounds{0};
  std::thread client([&] {
    while (!done) {
      if (!monitor_->AddFolder(churned.Path())) ++failures;
      if (!monitor_->RemoveFolder(churned.Path())) ++failures;
      ++rounds;
    }
  });
  std::vector<Report> expected;
  for (int i = 0; i < 4; ++i) {
    const std::wstring name = L"File" + std::to_wstring(i) + L".txt";
    EXPECT_TRUE(CopyIn(busy, name));
    expected.push_back({dw::kFileNewOrChanged, busy.Reported(Upper(name))});
    EXPECT_TRUE(recorder_->WaitFor(expected.back()));
  }
  done = true;
  client.join();

  EXPECT_EQ(0, failures.load());
  EXPECT_GT(rounds.load(), 0);
  EXPECT_FALSE(monitor_->WaitUntilEnded(0));
  EXPECT_EQ(expected, Settle());
}

TEST(FileInfo, DigestIsEmptyOnlyForAMissingFile) {
  ScratchFolder folder;
  ASSERT_TRUE(WriteBytes(folder.File(L"Abc.txt"), "abc"));
  ASSERT_TRUE(WriteBytes(folder.File(L"Empty.txt"), ""));
  struct Case {
    const wchar_t* name;
    const wchar_t* upperName;
    std::wstring sha1;
  };
  const Case cases[] = {
      {L"Abc.txt", L"ABC.TXT", L"A9993E364706816ABA3E25717850C26C9CD0D89D"},  // FIPS 180-1 "abc"
      {L"Empty.txt", L"EMPTY.TXT", std::wstring(40, L'0')},
      {L"Missing.txt", L"MISSING.TXT", L""},
  };
  for (const Case& c : cases) {
    const dw::TFileInfo info(folder.File(c.name));
    EXPECT_EQ(folder.Reported(c.upperName), info.Path());
    EXPECT_EQ(c.sha1, info.Sha1()) << ::testing::PrintToString(std::wstring(c.name));
  }
}

}  // namespace
