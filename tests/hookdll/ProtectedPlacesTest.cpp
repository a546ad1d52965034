// Protected places: matching of file and registry changes, path conversion and handle names.
#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <functional>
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
  // `key` as the kernel names it, in any of its spellings.
  std::vector<Asked> Value(std::wstring key, std::wstring value, bool deleting) {
    key.resize(dw::hook::NormaliseKeyName(key.data(), key.size()));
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

// Every name under which the system can report a protected key is asked as that key: both views of
// a 64-bit system (the 32-bit one below "Wow6432Node", which 32-bit programs reach by default and
// others with KEY_WOW64_32KEY), any letter case, and separators doubled or left at the end.
TEST_F(ProtectedPlacesTest, EverySpellingOfAProtectedKeyIsAskedAsThatKey) {
  const struct {
    const wchar_t* key;
    const wchar_t* value;
    std::vector<Asked> asked;
  } cases[] = {
      {L"\\REGISTRY\\MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", L"x", {{0, 9}}},
      {L"\\REGISTRY\\MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", L"x", {{0, 9}}},
      {L"\\Registry\\Machine\\Software\\WOW6432NODE\\Microsoft\\Windows\\CurrentVersion\\Run", L"Vantrel",
       {{0, 249}, {0, 9}}},
      {L"\\REGISTRY\\MACHINE\\SOFTWARE\\WowAA32Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce", L"x",
       {{0, 9}, {0, 9}}},
      {L"\\REGISTRY\\USER\\S-1-5-21-1-2-3-1000\\Software\\Wow6432Node\\Microsoft\\Internet Explorer\\Main",
       L"Start Page", {{0, 14}}},
      {L"\\REGISTRY\\MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\"
       L"Image File Execution Options\\app.exe",
       L"Debugger", {{0, 15}}},
      {L"\\REGISTRY\\MACHINE\\SOFTWARE\\\\Microsoft\\\\\\Windows\\CurrentVersion\\Run\\", L"x", {{0, 9}}},
      {L"\\\\REGISTRY\\MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", L"x", {{0, 9}}},
      // Only a part of that very name chooses a view; a name that begins like it is a key of its own.
      {L"\\REGISTRY\\MACHINE\\SOFTWARE\\Wow6432Nodes\\Microsoft\\Windows\\CurrentVersion\\Run", L"x", {}},
      {L"\\REGISTRY\\MACHINE\\SOFTWARE\\Vendor\\Microsoft\\Windows\\CurrentVersion\\Run", L"x", {}},
      {L"\\REGISTRY\\MACHINE\\SOFTWARE\\Wow6432Node\\Vendor\\Program", L"Vantrel", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.asked, Value(c.key, c.value, false)) << c.key;
}

TEST(KeyNames, AreBroughtIntoOneForm) {
  const struct {
    const wchar_t* raw;
    const wchar_t* normalised;
  } cases[] = {
      {L"\\REGISTRY\\MACHINE\\SOFTWARE\\Wow6432Node\\Classes", L"\\registry\\machine\\software\\classes"},
      {L"\\REGISTRY\\MACHINE\\SOFTWARE\\Wow6432Node", L"\\registry\\machine\\software"},
      {L"\\REGISTRY\\MACHINE\\SOFTWARE\\Wow6432Node\\", L"\\registry\\machine\\software"},
      {L"\\\\A\\\\\\b\\\\", L"\\a\\b"},
      {L"\\A\\wow6432node\\wow6432node\\B", L"\\a\\b"},
      {L"\\A\\xwow6432node\\B", L"\\a\\xwow6432node\\b"},
      {L"wow6432node\\B", L"wow6432node\\b"},
      {L"\\", L""},
      {L"", L""},
  };
  for (const auto& c : cases) {
    std::wstring name = c.raw;
    name.resize(dw::hook::NormaliseKeyName(name.data(), name.size()));
    EXPECT_EQ(std::wstring(c.normalised), name) << c.raw;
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

// What the kernel calls the key behind `key` (its object name), lower-case; empty when it says nothing.
std::wstring RawKeyName(HANDLE key) {
  using QueryObjectFn = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<QueryObjectFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  alignas(8) unsigned char buffer[4096];
  ULONG needed = 0;
  if (query == nullptr || query(key, 1 /* ObjectNameInformation */, buffer, sizeof(buffer), &needed) < 0) return {};
  const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
  std::wstring text(name->Buffer, name->Length / sizeof(wchar_t));
  dw::hook::LowerCase(text.data(), text.size());
  return text;
}

HKEY Opened(HKEY parent, const wchar_t* subkey, REGSAM access) {
  HKEY key = nullptr;
  return RegOpenKeyExW(parent, subkey, 0, access, &key) == ERROR_SUCCESS ? key : nullptr;
}

bool SystemIs64Bit() {
  BOOL wow64 = FALSE;
  return sizeof(void*) == 8 || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
}

// A key opened through the native call, by a name relative to `root` (null: an absolute name).
HKEY OpenNative(HANDLE root, const std::wstring& name, ACCESS_MASK access) {
  using NtOpenKeyFn = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*);
  const auto open = reinterpret_cast<NtOpenKeyFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtOpenKey")));
  UNICODE_STRING text{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                      static_cast<USHORT>(name.size() * sizeof(wchar_t)), const_cast<wchar_t*>(name.c_str())};
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof(attributes);
  attributes.RootDirectory = root;
  attributes.ObjectName = &text;
  attributes.Attributes = OBJ_CASE_INSENSITIVE;
  HANDLE key = nullptr;
  if (open == nullptr || open(&key, access, &attributes) < 0) return nullptr;
  return static_cast<HKEY>(key);
}

// A registry link of the user's own, pointing at `target` (a native name); removed again at the end.
class KeyLink {
 public:
  KeyLink(const wchar_t* name, const std::wstring& target) : name_(name) {
    HKEY link = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, name, 0, nullptr, REG_OPTION_VOLATILE | REG_OPTION_CREATE_LINK,
                        KEY_ALL_ACCESS, nullptr, &link, nullptr) != ERROR_SUCCESS) {
      return;
    }
    // The link's target, without a terminating character.
    made_ = RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target.c_str()),
                           static_cast<DWORD>(target.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(link);
  }
  ~KeyLink() {
    using NtDeleteKeyFn = LONG(NTAPI*)(HANDLE);
    const auto deleteKey = reinterpret_cast<NtDeleteKeyFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
    HKEY link = nullptr;
    if (deleteKey != nullptr && RegOpenKeyExW(HKEY_CURRENT_USER, name_, REG_OPTION_OPEN_LINK, DELETE, &link) == ERROR_SUCCESS) {
      deleteKey(link);
      RegCloseKey(link);
    }
  }
  KeyLink(const KeyLink&) = delete;
  KeyLink& operator=(const KeyLink&) = delete;
  bool Made() const { return made_; }

 private:
  const wchar_t* name_;
  bool made_ = false;
};

// However a key is reached, the hook reads one name for it: the key the kernel opened, in the
// tables' form. Both views of the machine's Run key are that key (on a 32-bit system the view
// flags change nothing).
TEST(HandlePaths, NameTheKeyThatWasOpenedHoweverItWasReached) {
  const std::wstring run = L"\\registry\\machine\\software\\microsoft\\windows\\currentversion\\run";
  constexpr wchar_t kRun[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // A fresh system may lack the key in one of its views.
  for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    dw::ScopedKey made;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRun, 0, nullptr, 0, KEY_QUERY_VALUE | view, nullptr,
                                             made.Receive(), nullptr));
  }
  dw::ScopedKey windows;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows", 0, KEY_READ, windows.Receive()));
  const dw::ScopedKey machine(OpenNative(nullptr, L"\\Registry\\Machine", KEY_READ));
  ASSERT_TRUE(machine.Valid());
  // Any user may make a link in the user's own hive that leads to a protected key.
  const KeyLink link(L"Software\\DialWard link test",
                     L"\\Registry\\Machine\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  ASSERT_TRUE(link.Made());
  // Which view a case reaches on a 64-bit system: 1 the 32-bit one, 0 the 64-bit one, -1 not
  // looked at (a 32-bit program's native calls are the system's business).
  const int byDefault = sizeof(void*) == 4 ? 1 : 0;
  const int native = sizeof(void*) == 4 ? -1 : 0;
  const struct {
    const char* how;
    std::function<HKEY()> open;
    int view32;
  } cases[] = {
      {"by its path", [&] { return Opened(HKEY_LOCAL_MACHINE, kRun, KEY_QUERY_VALUE); }, byDefault},
      {"in another letter case",
       [&] { return Opened(HKEY_LOCAL_MACHINE, L"sOFTWARE\\microsoft\\WINDOWS\\currentVERSION\\rUN", KEY_QUERY_VALUE); },
       byDefault},
      {"below a parent key", [&] { return Opened(windows.Get(), L"CurrentVersion\\Run", KEY_QUERY_VALUE); },
       byDefault},
      {"in the 32-bit view", [&] { return Opened(HKEY_LOCAL_MACHINE, kRun, KEY_QUERY_VALUE | KEY_WOW64_32KEY); }, 1},
      {"in the 64-bit view", [&] { return Opened(HKEY_LOCAL_MACHINE, kRun, KEY_QUERY_VALUE | KEY_WOW64_64KEY); }, 0},
      {"by its native name",
       [&] {
         return OpenNative(nullptr, L"\\Registry\\Machine\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                           KEY_QUERY_VALUE);
       },
       native},
      {"by a native name below the machine's root",
       [&] { return OpenNative(machine.Get(), L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_QUERY_VALUE); },
       native},
      {"through a link in the user's hive",
       [&] { return Opened(HKEY_CURRENT_USER, L"Software\\DialWard link test", KEY_QUERY_VALUE); }, 0},
      // Only the right to set values: the name is still read.
      {"with no right to read it", [&] { return Opened(HKEY_LOCAL_MACHINE, kRun, KEY_SET_VALUE); }, byDefault},
  };
  auto path = std::make_unique<dw::hook::HandlePath>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const dw::ScopedKey key(c.open());
    ASSERT_TRUE(key.Valid());
    ASSERT_TRUE(path->QueryKey(key.Get()));
    EXPECT_EQ(run, std::wstring(path->Text()));
    // The case really reached the view it is about.
    if (SystemIs64Bit() && c.view32 >= 0) {
      EXPECT_EQ(c.view32 == 1, RawKeyName(key.Get()).find(L"\\wow6432node\\") != std::wstring::npos) << RawKeyName(key.Get());
    }
  }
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
