// Installing files over files in use: a free file is copied, the running program's own file and the
// replace list's files are moved aside to ".old", an unrelated holder is ended and started again
// through code 14, a running guard is asked to close with code 27, and a file locked without sharing
// is put in place by the next start of Windows.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "FileInstaller.h"
#include "Handle.h"
#include "RunProcess.h"
#include "ScratchFolder.h"

namespace dwtest {
namespace {

using dw::update::InstallerSetting;
using dw::update::TFileInstaller;

std::wstring Upper(std::wstring text) {
  CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

std::wstring ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// A running file_holder.exe started from `program`, holding `library` when given.
class Holder {
 public:
  Holder(const std::wstring& program, const std::wstring& library = L"-") {
    const std::wstring event = L"dw-holder-" + std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(++count_);
    dw::ScopedHandle ready(CreateEventW(nullptr, TRUE, FALSE, event.c_str()));
    std::wstring command = L"\"" + program + L"\" \"" + library + L"\" " + event;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      return;
    }
    process_.Reset(info.hProcess);
    CloseHandle(info.hThread);
    const HANDLE waits[] = {ready.Get(), process_.Get()};
    ready_ = WaitForMultipleObjects(2, waits, FALSE, 20000) == WAIT_OBJECT_0;
  }
  ~Holder() {
    if (process_ && Running()) TerminateProcess(process_.Get(), 1);
  }
  bool Ready() const { return ready_; }
  bool Running() const { return WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT; }
  bool WaitEnd() const { return WaitForSingleObject(process_.Get(), 10000) == WAIT_OBJECT_0; }
  void End() const { TerminateProcess(process_.Get(), 1); }

 private:
  static inline int count_ = 0;
  dw::ScopedHandle process_;
  bool ready_ = false;
};

class FileInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Created());
    program_ = Upper(scratch_ / L"program") + L"\\";
    temp_ = Upper(scratch_ / L"temp") + L"\\";
    ASSERT_TRUE(CreateDirectoryW(program_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(temp_.c_str(), nullptr));
    setting_.ProgramFolder = program_;
    setting_.HostPath = program_ + L"VTDIALWARD.EXE";
    setting_.Handler = [this](int code, const std::wstring& text) {
      codes_.emplace_back(code, text);
      return onCode_ ? onCode_(code) : 0;
    };
  }

  // A new version of `name` in the temporary folder; its path.
  std::wstring Download(const std::wstring& name, const std::string& bytes = "new version") {
    const std::wstring path = temp_ + name;
    EXPECT_TRUE(WriteBytes(path, bytes));
    return path;
  }
  // Installs `name` the way the update pass does: a try, then the queue.
  bool Install(TFileInstaller& installer, const std::wstring& name) {
    installer.TryCopy(Download(name), program_ + name);
    return installer.CopyQueue();
  }
  std::wstring PlaceHolderProgram(const std::wstring& name) {
    const std::wstring path = program_ + name;
    EXPECT_TRUE(CopyFileW((ExeFolder() + L"file_holder.exe").c_str(), path.c_str(), FALSE));
    return path;
  }
  std::wstring PlaceLibrary(const std::wstring& name) {
    const std::wstring path = program_ + name;
    EXPECT_TRUE(CopyFileW((ExeFolder() + L"update_holder_library.dll").c_str(), path.c_str(), FALSE));
    return path;
  }

  TempFolder scratch_;
  std::wstring program_;
  std::wstring temp_;
  InstallerSetting setting_;
  std::vector<std::pair<int, std::wstring>> codes_;
  std::function<int(int)> onCode_;
};

TEST_F(FileInstallerTest, AFreeFileIsCopiedAtOnceUnderALowerCaseName) {
  TFileInstaller installer(setting_);
  ASSERT_TRUE(CreateDirectoryW((temp_ + L"SKINS").c_str(), nullptr));
  const std::wstring source = Download(L"SKINS\\ALERT.JPG");
  // The program folder has no "skins" folder yet.
  EXPECT_TRUE(installer.TryCopy(source, program_ + L"SKINS\\ALERT.JPG"));
  EXPECT_EQ(ReadBytes(program_ + L"skins\\alert.jpg"), "new version");
  EXPECT_FALSE(FileExists(source));
  WIN32_FIND_DATAW found{};
  dw::ScopedFindHandle find(FindFirstFileW((program_ + L"skins\\*.jpg").c_str(), &found));
  ASSERT_TRUE(find);
  EXPECT_STREQ(found.cFileName, L"alert.jpg");
  EXPECT_FALSE(installer.RestartNeeded());
  EXPECT_TRUE(codes_.empty());
}

// The host's executable is mapped by its running process, as the console's is while it updates.
TEST_F(FileInstallerTest, TheRunningProgramsOwnFileIsMovedAside) {
  const std::wstring host = PlaceHolderProgram(L"VTDIALWARD.EXE");
  const std::string oldBytes = ReadBytes(host);
  const Holder running(host);
  ASSERT_TRUE(running.Ready());
  setting_.HostPath = host;
  TFileInstaller installer(setting_);
  EXPECT_TRUE(installer.TryCopy(Download(L"VTDIALWARD.EXE"), host));
  EXPECT_EQ(ReadBytes(host), "new version");
  EXPECT_EQ(ReadBytes(host + L".old"), oldBytes);
  EXPECT_TRUE(running.Running()) << "the host goes on";
  EXPECT_TRUE(codes_.empty());
}

TEST_F(FileInstallerTest, AnUnrelatedHolderIsEndedAndStartedAgain) {
  const std::wstring library = PlaceLibrary(L"ENGINE.DLL");
  const Holder holder(PlaceHolderProgram(L"SCANNER.EXE"), library);
  ASSERT_TRUE(holder.Ready());
  TFileInstaller installer(setting_);
  EXPECT_FALSE(installer.TryCopy(Download(L"ENGINE.DLL"), library));  // in use: queued
  EXPECT_TRUE(installer.CopyQueue());
  EXPECT_EQ(ReadBytes(library), "new version");
  EXPECT_TRUE(holder.WaitEnd());
  ASSERT_EQ(codes_.size(), 1u);
  EXPECT_EQ(codes_[0], std::make_pair(14, program_ + L"SCANNER.EXE"));
}

// Libraries that other programs load are moved aside, and the programs go on: the replace list's
// files, and the hook library, which every process carries (no guard runs that could be asked).
TEST_F(FileInstallerTest, LibrariesInOtherProgramsAreMovedAsideAndTheirHoldersLeftAlone) {
  for (const std::wstring name : {L"VTCTXMENU.DLL", L"VTHOOK.DLL"}) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    const std::wstring library = PlaceLibrary(name);
    const Holder shell(PlaceHolderProgram(L"SHELL_" + name + L".EXE"), library);
    ASSERT_TRUE(shell.Ready());
    setting_.ReplaceList = {program_ + L"VTCTXMENU.DLL"};
    TFileInstaller installer(setting_);
    ASSERT_TRUE(Install(installer, name));
    EXPECT_EQ(ReadBytes(library), "new version");
    EXPECT_TRUE(FileExists(library + L".old"));
    EXPECT_TRUE(shell.Running());
    EXPECT_TRUE(codes_.empty());
  }
}

TEST_F(FileInstallerTest, ARunningGuardIsAskedToCloseAndStartedAgain) {
  const std::wstring guard = PlaceHolderProgram(L"VTDWSENTRY.EXE");
  const Holder running(guard);
  ASSERT_TRUE(running.Ready());
  dw::ScopedHandle instance(CreateMutexW(nullptr, FALSE, L"vantrel_dwsentry"));
  // The guard closes when asked.
  onCode_ = [&](int code) {
    if (code != 27) return 0;
    running.End();
    running.WaitEnd();
    return 1;
  };
  TFileInstaller installer(setting_);
  ASSERT_TRUE(Install(installer, L"VTDWSENTRY.EXE"));
  EXPECT_EQ(ReadBytes(guard), "new version");
  const std::vector<std::pair<int, std::wstring>> expected = {{27, L"VTDWSENTRY.EXE"}, {14, guard}};
  EXPECT_EQ(codes_, expected);
}

// Nobody loads the file as a module, so no holder can be asked or ended, and its lock allows no
// moving aside: the replacement waits for the next start of Windows, which Wine's restart performs.
TEST_F(FileInstallerTest, AFileLockedWithoutSharingIsInPlaceAfterTheNextStart) {
  const std::wstring data = program_ + L"SIGNATURES.DAT";
  ASSERT_TRUE(WriteBytes(data, "old version"));
  {
    const dw::ScopedFileHandle lock(CreateFileW(data.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock);
    TFileInstaller installer(setting_);
    EXPECT_TRUE(Install(installer, L"SIGNATURES.DAT"));
    EXPECT_TRUE(installer.RestartNeeded());
    EXPECT_TRUE(codes_.empty()) << "nobody to close";
  }
  EXPECT_EQ(ReadBytes(data), "old version") << "nothing replaced before the restart";
  const auto restart = dw::test::RunProcess(L"wineboot.exe -r", 120000);
  ASSERT_TRUE(restart.started);
  EXPECT_EQ(ReadBytes(data), "new version");
  EXPECT_FALSE(FileExists(temp_ + L"SIGNATURES.DAT")) << "the download was moved, not copied";
}

}  // namespace
}  // namespace dwtest
