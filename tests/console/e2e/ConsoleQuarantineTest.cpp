// The Quarantine page end to end: entries put into the store by the engine in this process, then
// listed, restored, deleted, copied and added by hand through the console's buttons and the
// system's file dialogs.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConsoleDriver.h"
#include "EngineApi.h"
#include "ProductRegistry.h"
#include "ScratchFolder.h"

namespace {

using namespace consoletest;

// Positions in a row as ListTexts returns it for the arguments 1, 4, so kSource is 0. Rows asked
// for with 1, 1 hold one cell and may be indexed with kSource alone.
enum Column { kSource, kInfection, kDate, kSubmitted };

// The engine of the console's folder, pointed at the test's own quarantine folder.
class QuarantineStore {
 public:
  // The && chain stops at the first failure, so Bind never gets a null module and the folder is
  // set on a bound engine only. Bind counts as successful when the text it returns is empty,
  // SetQuarantineDirectoryPath when it returns 1. Tests assert Valid() before they add entries.
  explicit QuarantineStore(const std::wstring& folder)
      : module_(LoadLibraryW((guardtest::Folder() + L"engine.dll").c_str())) {
    valid_ = module_ && engine_.Bind(module_).empty() && engine_.SetQuarantineDirectoryPath(folder.c_str()) == 1;
  }
  bool Valid() const { return valid_; }
  // Takes the file at path away and into the quarantine. Any result other than 1 is a failure.
  bool Add(const std::wstring& path, const wchar_t* name, uint32_t kind) {
    return engine_.RemoveInfection(static_cast<int32_t>(kind), path.c_str(), name, 9, 1) == 1;
  }
  // Asks the engine anew on each call, which is how a test sees from this process what the
  // console, a process of its own, has changed in the folder.
  int32_t Count() { return engine_.RefreshQuarantineList(); }

 private:
  HMODULE module_;  // stays loaded: the engine's threads may outlive a test
  dw::engine::Exports engine_;
  bool valid_ = false;
};

// Tests fill the store first and start the console afterwards, so the page finds the entries when
// it opens. The quarantine folder lies beside the programs and is shared by all these tests, so
// two of them must not run at the same time.
class ConsoleQuarantineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dw::SetProductKey(dw::kDialWardProductKey);
    // Has to be stored before a ConsoleProcess starts, like the product key.
    dw::WriteSetting(L"LastUpdated", L"|" + std::to_wstring(time(nullptr)) + L"|");
    ASSERT_TRUE(scratch_.Created());
    // The console's own quarantine folder (the default beside it), emptied of other tests' entries.
    quarantine_ = guardtest::Folder() + L"Quarantine\\";
    // The tests compare exact entry counts, such as 3, 1 and 0, which hold only if nothing is left
    // from an earlier test.
    dwtest::RemoveTree(quarantine_);
    CreateDirectoryW(quarantine_.c_str(), nullptr);
  }

  // A small file of its own content in the scratch folder, put into the quarantine.
  std::wstring Quarantined(QuarantineStore& store, const wchar_t* file, const wchar_t* name, uint32_t kind = 1) {
    const std::wstring path = scratch_ / file;
    // The content carries the file's name, so bytes restored from the wrong entry would not match.
    const std::string content = "content of " + Narrow(file);
    // EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns a string.
    EXPECT_TRUE(dwtest::WriteBytes(path, content));
    EXPECT_TRUE(store.Add(path, name, kind));
    return path;
  }

  // Opens the Quarantine page; its list, or nullptr.
  static HWND OpenPage(HWND window) {
    Click(FindControl(window, L"Button", L"Quarantine"));
    // Scan results are shown in a SysListView32 too, so the list is picked by being visible, after
    // the click has changed the page.
    return FindVisibleControl(window, L"SysListView32", L"");
  }

  // Waits up to 20 seconds for the box, checks its exact text and presses OK. A missing box ends
  // this helper alone: the calling test is marked as failed but runs on.
  static void CloseMessageBox(DWORD processId, const std::wstring& text) {
    const HWND box = TopWindow(processId, L"TaMessageBox", nullptr, 20000);
    ASSERT_NE(box, nullptr) << "no message";
    EXPECT_NE(FindControl(box, L"Static", text), nullptr) << Narrow(text);
    PostClick(FindControl(box, L"Button", L"OK"));
    // Destroyed and merely hidden both count as closed.
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 10000));
  }

  // The row whose Source is path; -1 when none. The store lists its entries in an order of its own.
  static int RowOf(const std::vector<std::vector<std::wstring>>& rows, const std::wstring& path) {
    // The comparison is exact, including case, and the first match wins.
    for (size_t row = 0; row < rows.size(); ++row) {
      if (rows[row][kSource] == path) return static_cast<int>(row);
    }
    return -1;
  }

  // Outlives the locals of a test body, so the store and the console are gone before this folder
  // is.
  dwtest::TempFolder scratch_;
  std::wstring quarantine_;
};

TEST_F(ConsoleQuarantineTest, ListsTheEntriesThenRestoresAndDeletesThem) {
  QuarantineStore store(quarantine_);
  ASSERT_TRUE(store.Valid());
  const std::wstring ras = Quarantined(store, L"ras.exe", L"Heuristic.Dialer.RAS");
  const std::wstring tapi = Quarantined(store, L"tapi.exe", L"Heuristic.Dialer.TAPI");
  const std::wstring company = Quarantined(store, L"company.exe", L"Dialer.Company", 2);
  ConsoleProcess console;
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr);
  const HWND list = OpenPage(window);
  ASSERT_NE(list, nullptr) << "no quarantine list";

  auto rows = ListTexts(list, console.Id(), 1, 4);
  ASSERT_EQ(rows.size(), 3u);
  const int rasRow = RowOf(rows, ras);
  const int tapiRow = RowOf(rows, tapi);
  const int companyRow = RowOf(rows, company);
  ASSERT_TRUE(rasRow >= 0 && tapiRow >= 0 && companyRow >= 0) << "every entry is listed by its source";
  // Cells are reached through the row numbers found above, never through the order in which the
  // entries were added.
  EXPECT_EQ(rows[tapiRow][kInfection], L"Heuristic.Dialer.TAPI");
  EXPECT_FALSE(rows[companyRow][kDate].empty());
  EXPECT_EQ(rows[rasRow][kSubmitted], L"No");
  EXPECT_EQ(rows[companyRow][kSubmitted], L"") << "a detection by signature is never sent";
  EXPECT_EQ(SelectedRows(list), std::vector<int>{0}) << "the first row is selected as the page opens";

  // Two rows go back to their places, byte for byte; the row at the highest restored index, or
  // the new last row, is selected.
  ASSERT_TRUE(SelectRows(list, console.Id(), {tapiRow, companyRow}));
  Click(FindVisibleControl(window, L"Button", L"Restore"));
  // Read without waiting: the restore has to be finished when Click returns.
  EXPECT_EQ(dwtest::ReadBytes(tapi), "content of tapi.exe");
  EXPECT_EQ(dwtest::ReadBytes(company), "content of company.exe");
  rows = ListTexts(list, console.Id(), 1, 4);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][kSource], ras);
  // The higher of the two restored rows was 1 or 2 and a single row is left, so the selection
  // falls back to row 0. The Delete click below depends on it, as the test selects nothing itself.
  EXPECT_EQ(SelectedRows(list), std::vector<int>{0});

  Click(FindVisibleControl(window, L"Button", L"Delete"));
  EXPECT_TRUE(ListTexts(list, console.Id(), 1, 4).empty());
  EXPECT_EQ(store.Count(), 0) << "the entry is gone from the store";
  EXPECT_FALSE(dwtest::FileExists(ras)) << "deleting does not restore";
  EXPECT_FALSE(IsWindowEnabled(FindVisibleControl(window, L"Button", L"Restore"))) << "nothing left to act on";
}

TEST_F(ConsoleQuarantineTest, EntryThatCannotGoBackStaysInTheQuarantine) {
  QuarantineStore store(quarantine_);
  ASSERT_TRUE(store.Valid());
  ASSERT_TRUE(CreateDirectoryW((scratch_ / L"gone").c_str(), nullptr));
  const std::wstring path = scratch_ / L"gone\\dialer.exe";
  ASSERT_TRUE(dwtest::WriteBytes(path, "dialer"));
  // Also empties the folder, which the next step needs: RemoveDirectoryW succeeds on an empty
  // folder only.
  ASSERT_TRUE(store.Add(path, L"Heuristic.Dialer.RAS", 1));
  // Its folder is now a file: nothing can be restored there.
  ASSERT_TRUE(RemoveDirectoryW((scratch_ / L"gone").c_str()));
  ASSERT_TRUE(dwtest::WriteBytes(scratch_ / L"gone", "a file"));
  ConsoleProcess console;
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr);
  const HWND list = OpenPage(window);
  ASSERT_NE(list, nullptr);

  // Posted, because the button brings up a message box that this same thread has to answer. A
  // click that waited for the button's handler would hang until the box was closed.
  PostClick(FindVisibleControl(window, L"Button", L"Restore"));
  CloseMessageBox(console.Id(),
                  L"These files could not be restored to their places and stay in the quarantine:\r\n" + path);
  EXPECT_EQ(ListTexts(list, console.Id(), 1, 1).size(), 1u);
  EXPECT_EQ(store.Count(), 1) << "the only copy is kept";
}

// Paths with letters outside ASCII, and paths up to the longest the system names a file by: each
// is listed as it is and goes back to its place byte for byte.
TEST_F(ConsoleQuarantineTest, EntriesFromNonAsciiAndLongPathsAreListedAndRestoredAsTheyWere) {
  QuarantineStore store(quarantine_);
  ASSERT_TRUE(store.Valid());
  std::vector<std::wstring> paths = {scratch_ / L"W\u00e4hlprogramm \u00c4\u00d6\u00dc \u2013 \u65e5\u672c\u8a9e.exe"};
  // Folders of 50 letters until the file's full name is MAX_PATH - 1 characters long.
  std::wstring deep = scratch_ / L"";
  while (deep.size() + 51 + 12 < MAX_PATH - 1) {
    deep += std::wstring(50, L'd') + L"\\";
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
  }
  deep += std::wstring(MAX_PATH - 1 - deep.size() - 4, L'f') + L".exe";
  ASSERT_EQ(deep.size(), static_cast<size_t>(MAX_PATH - 1));
  paths.push_back(deep);
  for (const std::wstring& path : paths) {
    ASSERT_TRUE(dwtest::WriteBytes(path, "bytes of " + Narrow(path))) << Narrow(path);
    ASSERT_TRUE(store.Add(path, L"Heuristic.Dialer.RAS", 1)) << Narrow(path);
    ASSERT_FALSE(dwtest::FileExists(path));
  }
  ConsoleProcess console;
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr);
  const HWND list = OpenPage(window);
  ASSERT_NE(list, nullptr);
  const auto rows = ListTexts(list, console.Id(), 1, 1);
  ASSERT_EQ(rows.size(), paths.size());
  for (const std::wstring& path : paths) EXPECT_GE(RowOf(rows, path), 0) << Narrow(path) << " is not listed as it is";

  ASSERT_TRUE(SelectRows(list, console.Id(), {0, 1}));
  Click(FindVisibleControl(window, L"Button", L"Restore"));
  for (const std::wstring& path : paths) EXPECT_EQ(dwtest::ReadBytes(path), "bytes of " + Narrow(path)) << Narrow(path);
  EXPECT_TRUE(ListTexts(list, console.Id(), 1, 1).empty());
  EXPECT_EQ(store.Count(), 0);
}

TEST_F(ConsoleQuarantineTest, SaveCopyWritesTheOriginalBytesAndKeepsTheEntry) {
  QuarantineStore store(quarantine_);
  ASSERT_TRUE(store.Valid());
  Quarantined(store, L"dialer.exe", L"Heuristic.Dialer.RAS");
  ConsoleProcess console;
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr);
  const HWND list = OpenPage(window);
  ASSERT_NE(list, nullptr);

  const std::wstring copy = scratch_ / L"copy.dat";
  PostClick(FindVisibleControl(window, L"Button", L"Save copy"));
  ASSERT_TRUE(AnswerFileDialog(console.Id(), copy)) << "no save dialog";
  CloseMessageBox(console.Id(), L"Malware copy was saved successfully");
  // Compared after the success message has been closed, so the copy is complete by then.
  EXPECT_EQ(dwtest::ReadBytes(copy), "content of dialer.exe");
  EXPECT_EQ(ListTexts(list, console.Id(), 1, 1).size(), 1u);
  EXPECT_EQ(store.Count(), 1);
}

// Has no QuarantineStore: the entry gets into the quarantine through the console alone, and the
// list is already open and empty when that happens.
TEST_F(ConsoleQuarantineTest, FileAddedByHandShowsAsUserNotYetSent) {
  ConsoleProcess console;
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr);
  const HWND list = OpenPage(window);
  ASSERT_NE(list, nullptr);
  const std::wstring suspect = scratch_ / L"suspect.exe";
  ASSERT_TRUE(dwtest::WriteBytes(suspect, "suspect"));

  PostClick(FindVisibleControl(window, L"Button", L"Add file"));
  ASSERT_TRUE(AnswerFileDialog(console.Id(), suspect)) << "no open dialog";
  // The new row may appear some time after the dialog closes, so the list is polled for up to 20
  // seconds. The assertion also makes rows[0] valid below.
  ASSERT_TRUE(WaitFor([&] { return ListTexts(list, console.Id(), 1, 4).size() == 1; }, 20000));
  const auto rows = ListTexts(list, console.Id(), 1, 4);
  EXPECT_EQ(rows[0][kSource], suspect);
  EXPECT_EQ(rows[0][kInfection], L"User");
  EXPECT_EQ(rows[0][kSubmitted], L"No");
  EXPECT_FALSE(dwtest::FileExists(suspect)) << "the file moved into the quarantine";
}

TEST_F(ConsoleQuarantineTest, SubmitNeedsAHeuristicOrUserEntryBelowTheSizeLimit) {
  QuarantineStore store(quarantine_);
  ASSERT_TRUE(store.Valid());
  struct Case {
    const wchar_t* file;
    const wchar_t* name;
    size_t size;
    bool submittable;
  };
  // The limit is 15 * 1024 * 1024 = 15728640 bytes and is itself too large: one byte less can be
  // submitted. The third file is far smaller and is added with the same kind, so its name is what
  // rules it out.
  const Case cases[] = {{L"below.exe", L"Heuristic.Dialer.RAS", 15728639, true},
                        {L"limit.exe", L"Heuristic.Dialer.RAS", 15728640, false},
                        {L"signature.exe", L"Dialer.Company", 100, false}};
  for (const Case& c : cases) {
    const std::wstring path = scratch_ / c.file;
    ASSERT_TRUE(dwtest::WriteBytes(path, std::string(c.size, 'x')));
    ASSERT_TRUE(store.Add(path, c.name, 1));
  }
  ConsoleProcess console;
  const HWND window = console.Window();
  ASSERT_NE(window, nullptr);
  const HWND list = OpenPage(window);
  ASSERT_NE(list, nullptr);
  const HWND submit = FindVisibleControl(window, L"Button", L"Submit file");
  ASSERT_NE(submit, nullptr);
  const auto rows = ListTexts(list, console.Id(), 1, 1);
  for (const Case& c : cases) {
    const int row = RowOf(rows, scratch_ / c.file);
    ASSERT_GE(row, 0) << Narrow(c.file);
    ASSERT_TRUE(SelectRows(list, console.Id(), {row}));
    // BOOL may be any nonzero value, so it is turned into a bool before the comparison.
    EXPECT_EQ(IsWindowEnabled(submit) != FALSE, c.submittable) << Narrow(c.file);
    // Restore is enabled in all three cases, which shows that a disabled Submit comes from the
    // entry and not from a missing selection.
    EXPECT_TRUE(IsWindowEnabled(FindVisibleControl(window, L"Button", L"Restore")));
  }
}

}  // namespace
