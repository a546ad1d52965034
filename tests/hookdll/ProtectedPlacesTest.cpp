// Protected places: matching of file and registry changes, path conversion and handle names.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "Handle.h"
#include "ProtectedPlaces.h"

namespace {

using dw::hook::DriveTable;
using dw::hook::PlaceMatches;
using dw::hook::PlacePaths;
using dw::hook::ProtectedPlaces;

// One question the tables would put to the user, reduced to the two numbers the tests compare.
// Expected and actual lists are compared as whole vectors, so a missing, extra or reordered
// question fails a case.
struct Asked {
  int mode;
  int event;
  bool operator==(const Asked&) const = default;
};

// Reads only the first `count` items; whatever lies in the array beyond them is not part of the
// result.
std::vector<Asked> ToList(const PlaceMatches& matches) {
  std::vector<Asked> list;
  for (size_t i = 0; i < matches.count; ++i) list.push_back({matches.items[i].mode, matches.items[i].event});
  return list;
}

// Taking the field as an array reference keeps its size, so wcscpy_s knows the bound and rejects a
// text that is too long instead of cutting it.
void Set(wchar_t (&field)[dw::hook::kMaxPlaceText], const std::wstring& text) { wcscpy_s(field, text.c_str()); }

// A machine whose C: is volume 1 and Z: volume 10, so that one device name is the start of the other.
DriveTable TwoVolumes() {
  DriveTable drives;
  // C: goes in first on purpose: a lookup that compared only the start of the name would turn
  // \Device\HarddiskVolume10\Data into c:0\data.
  drives.Add(L'C', L"\\Device\\HarddiskVolume1");
  drives.Add(L'Z', L"\\Device\\HarddiskVolume10");
  return drives;
}

class ProtectedPlacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto paths = std::make_unique<PlacePaths>();
    // The Windows and product folders end in a backslash, the temporary folder does not. All texts
    // are lower case because the paths and names matched against them are lowered first.
    Set(paths->windowsFolder, L"c:\\windows\\");
    Set(paths->tempFolder, L"c:\\windows\\temp");
    Set(paths->productFolder, L"c:\\program files\\dialward\\");
    Set(paths->hostsFile, L"c:\\windows\\system32\\drivers\\etc\\hosts");
    Set(paths->executable, L"c:\\tools\\app.exe");
    places_->Build(*paths);
  }

  // The path as the kernel names it, brought into the tables' form.
  std::wstring Normalised(std::wstring raw) {
    // NormalisePath rewrites the buffer in place and returns the new length; without the resize,
    // the tail of the longer device path would stay behind the result.
    raw.resize(dw::hook::NormalisePath(raw.data(), raw.size(), drives_));
    return raw;
  }

  std::vector<Asked> Write(const std::wstring& raw) { return ToList(places_->MatchFileWrite(Normalised(raw))); }
  std::vector<Asked> Removal(const std::wstring& raw) { return ToList(places_->MatchFileRemoval(Normalised(raw))); }
  // Registry names hold no drive, so lowering the letters is all the preparation they get. Both
  // strings are taken by value, which leaves the case's own spelling for the failure message.
  std::vector<Asked> Value(std::wstring key, std::wstring value, bool deleting) {
    dw::hook::LowerCase(key.data(), key.size());
    dw::hook::LowerCase(value.data(), value.size());
    return ToList(places_->MatchValue(key, value, deleting));
  }

  std::unique_ptr<ProtectedPlaces> places_ = std::make_unique<ProtectedPlaces>();
  DriveTable drives_ = TwoVolumes();
};

TEST_F(ProtectedPlacesTest, FileWritesAskTheirRulesInTableOrder) {
  const struct {
    const wchar_t* path;
    std::vector<Asked> asked;
  } cases[] = {
      // The temporary folder below the Windows folder, in any letter case, is never asked.
      {L"\\??\\C:\\WINDOWS\\TEMP\\setup.tmp", {}},
      {L"\\Device\\HarddiskVolume1\\Windows\\tEmP\\a.txt", {}},
      // The hosts file is asked as itself, then as a file inside the Windows folder.
      {L"\\??\\C:\\Windows\\System32\\Drivers\\Etc\\HOSTS", {{0, 12}, {1, 10}}},
      {L"\\Device\\HarddiskVolume1\\Windows\\system32\\drivers\\etc\\hosts", {{0, 12}, {1, 10}}},
      {L"\\??\\C:\\Windows\\system.ini", {{1, 10}}},
      {L"\\??\\C:\\Program Files\\DialWard\\vthook.dll", {{0, 248}}},
      {L"\\??\\C:\\Users\\me\\notes.txt", {}},
      // Volume 10 is Z:, not a C: followed by "0".
      {L"\\Device\\HarddiskVolume10\\Windows\\system.ini", {}},
      {L"\\Device\\NamedPipe\\some pipe", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.asked, Write(c.path)) << std::wstring(c.path);
}

// Writing system.ini asks {1, 10} in the test above, while removing it asks nothing. In the
// product folder a removal gives the same {0, 248} as a write.
TEST_F(ProtectedPlacesTest, OnlyRemovalsInTheProductFolderAreAsked) {
  EXPECT_EQ((std::vector<Asked>{{0, 248}}), Removal(L"\\??\\C:\\Program Files\\DialWard\\core.dll"));
  EXPECT_EQ(std::vector<Asked>{}, Removal(L"\\??\\C:\\Users\\me\\old name.txt"));
  EXPECT_EQ(std::vector<Asked>{}, Removal(L"\\??\\C:\\Windows\\system.ini"));
}

// A rule for one value name comes before the general rule of its key: Vantrel under Run gives 249,
// then 9. The name alone is not enough, as the same value under Vendor\Program asks nothing.
TEST_F(ProtectedPlacesTest, ValueChangesAskTheirRulesInTableOrder) {
  const std::wstring user = L"\\REGISTRY\\USER\\S-1-5-21-1-2-3-1000\\Software\\";
  const std::wstring machine = L"\\REGISTRY\\MACHINE\\SOFTWARE\\";
  const std::wstring run = L"Microsoft\\Windows\\CurrentVersion\\Run";
  const std::wstring main = L"Microsoft\\Internet Explorer\\Main";
  const struct {
    std::wstring key;
    const wchar_t* value;
    bool deleting;
    std::vector<Asked> asked;
  } cases[] = {
      {user + run, L"Anything", false, {{0, 9}}},
      {machine + run, L"Anything", true, {{0, 9}}},
      // The Run key text is a part of RunOnce's path too, so both rules match there.
      {user + run + L"Once", L"Whatever", false, {{0, 9}, {0, 9}}},
      {user + run, L"Vantrel", false, {{0, 249}, {0, 9}}},
      {user + run, L"VANTREL", true, {{0, 249}, {0, 9}}},
      {user + run, L"Orvolo Guard", false, {{0, 250}, {0, 9}}},
      {machine + L"Microsoft\\Windows NT\\CurrentVersion\\Winlogon", L"Shell", false, {{0, 9}}},
      {machine + L"Microsoft\\Windows NT\\CurrentVersion\\Winlogon", L"Background", false, {}},
      // What the browser writes on its own passes; deleting it does not.
      {user + main, L"FullScreen", false, {}},
      {user + main, L"fullscreen", true, {{0, 14}}},
      {user + main, L"Start Page", false, {{0, 14}}},
      {machine + L"Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\app.exe", L"Debugger", false,
       {{0, 15}}},
      {machine + L"Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\app.exe", L"GlobalFlag", false,
       {}},
      {user + L"Vendor\\Program", L"Vantrel", false, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.asked, Value(c.key, c.value, c.deleting)) << c.key << L" " << c.value << L" " << c.deleting;
  }
}

// The second argument says whether the user can see the process. Mode 0 asks either way, mode 1
// only when it is false, so the {1, 10} of a Windows folder write is dropped for a visible
// process. A mode outside these two does not ask.
TEST(AskModes, TheWindowsFolderIsAskedOnlyOfProcessesTheUserCannotSee) {
  EXPECT_TRUE(dw::hook::ModeAsks(0, false));
  EXPECT_TRUE(dw::hook::ModeAsks(0, true));
  EXPECT_TRUE(dw::hook::ModeAsks(1, false));
  EXPECT_FALSE(dw::hook::ModeAsks(1, true));
  EXPECT_FALSE(dw::hook::ModeAsks(2, false));
}

TEST(DevicePaths, BecomeDriveLetterPaths) {
  const DriveTable drives = TwoVolumes();
  const struct {
    const wchar_t* raw;
    const wchar_t* converted;
  } cases[] = {
      {L"\\Device\\HarddiskVolume1\\Windows\\notepad.exe", L"c:\\windows\\notepad.exe"},
      {L"\\Device\\HarddiskVolume10\\Data\\file.txt", L"z:\\data\\file.txt"},
      // Every occurrence of the first drive that matches is replaced.
      {L"\\Device\\HarddiskVolume1\\a\\Device\\HarddiskVolume1\\b", L"c:\\ac:\\b"},
      {L"\\??\\C:\\Windows\\notepad.exe", L"c:\\windows\\notepad.exe"},
      {L"\\Device\\Floppy0\\a.txt", L"\\device\\floppy0\\a.txt"},
      {L"\\Device\\HarddiskVolume1\\odd=name.txt", L"n/a"},
  };
  for (const auto& c : cases) {
    std::wstring path = c.raw;
    // The returned length can be much shorter: the first case goes from 43 characters to 22.
    path.resize(dw::hook::NormalisePath(path.data(), path.size(), drives));
    EXPECT_EQ(std::wstring(c.converted), path) << c.raw;
  }
}

TEST(DevicePaths, ThisMachinesFixedDrivesAreConverted) {
  DriveTable drives;
  drives.LoadFixedDrives();
  wchar_t device[MAX_PATH] = {};
  // The device name of C: differs between machines, so the test asks the system for it and builds
  // its input from that.
  ASSERT_NE(0u, QueryDosDeviceW(L"C:", device, MAX_PATH));
  std::wstring path = std::wstring(device) + L"\\Windows\\System.INI";
  // Convert swaps only the device name and keeps the letter case, unlike NormalisePath, hence the
  // capital C: and System.INI expected below.
  path.resize(drives.Convert(path.data(), path.size()));
  EXPECT_EQ(L"C:\\Windows\\System.INI", path);
}

TEST(HandlePaths, NameFilesAndKeysInTheTablesForm) {
  wchar_t folder[MAX_PATH];
  ASSERT_NE(0u, GetTempPathW(MAX_PATH, folder));
  const std::wstring file = std::wstring(folder) + L"DW Hook Name Test.TXT";
  // The file is deleted when the handle closes, so the handle must stay open while its name is
  // queried.
  dw::ScopedFileHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  ASSERT_TRUE(handle);
  DriveTable drives;
  drives.LoadFixedDrives();
  // One object serves all the queries below, so each has to replace the text of the one before.
  auto path = std::make_unique<dw::hook::HandlePath>();
  ASSERT_TRUE(path->QueryFile(handle.Get(), drives));
  std::wstring expected = file;
  dw::hook::LowerCase(expected.data(), expected.size());
  EXPECT_EQ(expected, std::wstring(path->Text()));

  dw::ScopedKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.Receive()));
  ASSERT_TRUE(path->QueryKey(key.Get()));
  // The part between these two ends is the current user's identifier, which differs by account, so
  // only the ends are checked.
  EXPECT_TRUE(path->Text().starts_with(L"\\registry\\user\\")) << std::wstring(path->Text());
  EXPECT_TRUE(path->Text().ends_with(L"\\software")) << std::wstring(path->Text());

  // A failed query must also clear the text; otherwise the key's path from the previous query
  // would pass for this handle's name.
  EXPECT_FALSE(path->QueryFile(nullptr, drives));
  EXPECT_TRUE(path->Text().empty());
}

TEST(StartUpPaths, FindTheHostsFileAndTheLibraryFolder) {
  auto paths = std::make_unique<PlacePaths>();
  // With a null module the product folder is that of the running test program, which the end of
  // this test works out independently.
  dw::hook::ComputePlacePaths(nullptr, *paths);
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(paths->hostsFile)) << paths->hostsFile;
  EXPECT_TRUE(std::wstring_view(paths->hostsFile).ends_with(L"\\drivers\\etc\\hosts")) << paths->hostsFile;
  EXPECT_EQ(std::wstring(paths->windowsFolder) + L"temp", paths->tempFolder);

  wchar_t program[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring folder(program, length);
  // The + 1 keeps the final backslash: in C:\t\a.exe the last one is at index 4, so 5 characters
  // remain, C:\t\.
  folder.resize(folder.rfind(L'\\') + 1);
  dw::hook::LowerCase(folder.data(), folder.size());
  EXPECT_EQ(folder, paths->productFolder);
}

TEST(DebugLines, QuoteWritesButNotDeletes) {
  wchar_t line[512];
  dw::hook::FormatValueLine(line, 512, 42, L"c:\\tools\\app.exe", L"\\registry\\machine\\software\\x\\run", L"vantrel",
                            false);
  EXPECT_STREQ(L"(PID: 42, c:\\tools\\app.exe): Captured write event to key: \"\\registry\\machine\\software\\x\\run\""
               L" || Value name: \"vantrel\"",
               line);
  // The buffer still holds the longer write line, so this one must end with its own terminator to
  // compare equal.
  dw::hook::FormatValueLine(line, 512, 7, L"c:\\a.exe", L"\\k", L"v", true);
  EXPECT_STREQ(L"(PID: 7, c:\\a.exe): Captured delete event inside key: \\k || Value name: v", line);
}

}  // namespace
