// The update pass against a local server that signs its update.ini: only the files whose digest
// differs are fetched and installed, the handler hears the codes in order, the history gets its
// rows, and a list that is unsigned, malformed, or lies about a size installs nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Handle.h"
#include "Hash.h"
#include "LocalServer.h"
#include "RunProcess.h"
#include "ScratchFolder.h"
#include "SettingsStore.h"
#include "TestProxy.h"
#include "UpdateConnection.h"
#include "UpdateLogsTable.h"
#include "UpdatePass.h"

namespace dwtest {
namespace {

using namespace dw::update;


// Cuts each wide character down to one byte, which is right only for ASCII text such as the
// digests, local URLs and proxy credentials used here.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::string Md5Of(const std::string& bytes) {
  return Narrow(dw::DigestText(dw::BytesMd5(bytes.data(), bytes.size())));
}

// The size is a separate text so that a list can lie: {"engine.dll", "new engine", "99"} claims 99
// bytes for a content of 10.
struct ListedFile {
  std::string path;
  std::string content;  // what the server has
  std::string size = {};  // as listed; the content's size when empty
};

// Writes a list whose digests, and sizes unless given, are computed from the contents. The lines
// in general must each end with CRLF because num= follows directly; an empty general gives a list
// without a status. Sections are numbered from 1.
std::string UpdateIni(const std::vector<ListedFile>& files, const std::string& general = "status=0\r\n") {
  std::string ini = "[General]\r\n" + general + "num=" + std::to_string(files.size()) + "\r\n";
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& file = files[i];
    ini += "[" + std::to_string(i + 1) + "]\r\npath=" + file.path + "\r\nname=" + file.path +
           "\r\ndesc=Part of the suite - 2.0.1\r\nsize=" +
           (file.size.empty() ? std::to_string(file.content.size()) : file.size) + "\r\nmd5=" + Md5Of(file.content) +
           "\r\nURL=" + Narrow(Url(L"/files/")) + file.path + "\r\n";
  }
  return ini;
}

// Serve puts the files and their update.ini where the local server finds them, and RunPass then
// connects and runs one pass against it. The reported codes and texts pile up in codes_ and texts_
// across passes, so a test that runs several has to clear what it checks again.
class UpdatePassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Environment(L"DW_TEST_HTTP_PORT").empty()) << "run through with_http_server.sh";
    ASSERT_TRUE(scratch_.Created());
    // Both folder paths end with a backslash because file names are appended to them directly.
    program_ = scratch_ / L"program\\";
    temp_ = scratch_ / L"temp\\";
    ASSERT_TRUE(CreateDirectoryW(program_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(temp_.c_str(), nullptr));
    // The server's folder isn't part of scratch_ and may still be there from an earlier test, so a
    // failure to create it is not checked.
    CreateDirectoryW(Served(L"files").c_str(), nullptr);
    ASSERT_TRUE(WriteBytes(Served(L"test.txt"), "ok"));
    // The store is moved to the test key before any pass writes to it, and the key is emptied in
    // case an interrupted run left values there.
    settings_.SetRegistryKey(kKey);
    dw::test::RunProcess(L"reg.exe delete \"HKLM" + std::wstring(kKey) + L"\" /f");
  }
  void TearDown() override { dw::test::RunProcess(L"reg.exe delete \"HKLM" + std::wstring(kKey) + L"\" /f"); }

  void Serve(const std::vector<ListedFile>& files, const std::string& general = "status=0\r\n") {
    for (const auto& file : files) {
      std::wstring name(file.path.begin(), file.path.end());
      // The list uses "/" as URLs do, while the files are created under Windows paths.
      for (auto& c : name) c = c == L'/' ? L'\\' : c;
      const size_t slash = name.find_last_of(L'\\');
      // Creates only the innermost folder: for Languages\de-de.lng that is files\Languages, and a
      // deeper path would need its parents to exist. For ..\outside.dll it names files\.., which
      // already exists, so the file lands beside the files folder.
      if (slash != std::wstring::npos) CreateDirectoryW(Served(L"files\\" + name.substr(0, slash)).c_str(), nullptr);
      ASSERT_TRUE(WriteBytes(Served(L"files\\" + name), file.content));
    }
    ASSERT_TRUE(WriteBytes(Served(L"update.ini"), UpdateIni(files, general)));
  }

  // `mustConnect`: the test request has to get through (a refusing proxy still answers it).
  int64_t RunPass(TUpdateLogsTable* log, const ProxySettings& proxy = {}, bool mustConnect = true) {
    ConnectionSetting connection;
    connection.Proxy = proxy;
    connection.TestUrl = Url(L"/test.txt");
    connection.Log = log;
    TUpdateConnection http(connection);
    // Connecting comes before the pass, which uses the same connection object. A failed connection
    // doesn't stop the pass from being tried, which the test with the wrong proxy password relies
    // on.
    const bool connected = http.Connect();
    if (mustConnect) {
      EXPECT_TRUE(connected);
    }
    PassSetting pass;
    // The code parameter gives the history test a value to search for; it must not turn up in the
    // stored requests.
    pass.Url = Url(L"/update.ini?product=VTDW&code=secret");
    pass.ProgramFolder = program_;
    pass.TempFolder = temp_;
    pass.Settings = &settings_;
    pass.Log = log;
    pass.Installer.ProgramFolder = program_;
    pass.Installer.HostPath = program_ + L"VTDIALWARD.EXE";
    // A code may come without a text. Storing "<null>" for it keeps codes_ and texts_ the same
    // length, so one index fits both.
    pass.Report = [this](int code, const std::wstring* text) {
      codes_.push_back(code);
      texts_.push_back(text ? *text : L"<null>");
      return 0;
    };
    // Nothing sets this flag, so the pass runs to its own end. The result is the number of
    // installed files in the tests that succeed, and zero or less in the test with the wrong proxy
    // password.
    std::atomic<bool> terminated{false};
    return RunUpdatePass(http, pass, terminated);
  }

  // Differs from the key of the settings store tests, so neither fixture deletes the other's
  // values.
  static constexpr wchar_t kKey[] = L"\\Software\\DialWard Tests\\Update Pass";
  TempFolder scratch_;
  std::wstring program_;
  std::wstring temp_;
  // Not a portable installation, so the values go to the registry, where deleting kKey clears
  // them. config_ has to stay declared before settings_, because members are initialized in that
  // order and settings_ is built from it.
  TConfigINI config_{L"", false};
  TSettingsStore settings_{config_};
  std::vector<int> codes_;
  std::vector<std::wstring> texts_;
};

TEST_F(UpdatePassTest, OnlyChangedFilesAreFetchedAndInstalledAndRecorded) {
  // The same bytes as the server's copy, so the digests agree and this file must not be fetched;
  // engine.dll below differs.
  ASSERT_TRUE(WriteBytes(program_ + L"same.dll", "unchanged"));
  ASSERT_TRUE(WriteBytes(program_ + L"engine.dll", "old engine"));
  Serve({{"same.dll", "unchanged"},
         {"engine.dll", "new engine"},
         {"Languages/de-de.lng", "[languageinfo]"},
         {"help.chm", "help"},
         {"Signatures/20261201.sig", "patterns"}},
        "status=0\r\nnews1=New signatures\r\nnewslink1=http://127.0.0.2/news\r\nbase=20261201\r\n");
  // The pass must remove this older signature file because its number, 20250101, is below the base
  // of 20261201 in the list.
  ASSERT_TRUE(CreateDirectoryW((program_ + L"Signatures").c_str(), nullptr));
  ASSERT_TRUE(WriteBytes(program_ + L"Signatures\\20250101.sig", "old patterns"));
  TUpdateLogsTable log(scratch_ / L"logs\\update.db3");

  // Five files are listed and two are installed: engine.dll and the new signature file.
  EXPECT_EQ(RunPass(&log), 2);
  EXPECT_EQ(ReadBytes(program_ + L"engine.dll"), "new engine");
  EXPECT_EQ(ReadBytes(program_ + L"Signatures\\20261201.sig"), "patterns");
  EXPECT_FALSE(FileExists(program_ + L"Signatures\\20250101.sig"));  // below base
  EXPECT_FALSE(FileExists(program_ + L"Languages\\de-de.lng"));      // another language
  EXPECT_FALSE(FileExists(program_ + L"help.chm"));                  // help not asked for
  // Going by the texts checked below, 6 brings the news, 2 the total number of bytes to fetch and
  // 3 the file with its description. The pair 3, 4 comes once for each of the two files, and 5
  // comes once at the end.
  const std::vector<int> expected = {6, 2, 3, 4, 3, 4, 5};
  EXPECT_EQ(codes_, expected);
  // The address inside the tag gains a final slash, while the visible link stays as the server
  // wrote it.
  EXPECT_EQ(texts_[0], L"New signatures [url=http://127.0.0.2/news/]http://127.0.0.2/news[/url]");
  // Only the files to be fetched count: 10 bytes for "new engine" and 8 for "patterns" make 18.
  EXPECT_EQ(texts_[1], std::to_wstring(std::string("new engine").size() + std::string("patterns").size()));
  EXPECT_EQ(texts_[2], L"engine.dll|Part of the suite - 2.0.1");

  // The database is new and has had one pass, so the count is also that pass's id.
  const int64_t session = log.RecordCount();
  ASSERT_GT(session, 0);
  EXPECT_EQ(log.IntegerValue(session, L"Result"), 1);
  EXPECT_EQ(log.IntegerValue(session, L"FilesCount"), 2);
  EXPECT_GT(log.IntegerValue(session, L"Finished"), 0);
  // Both flags are set, downloaded and copied. The path is the one in the list, and 10 is the size
  // of "new engine".
  EXPECT_EQ(log.DetailsRow(log.DetailsId(session, false)), L"1|1|engine.dll|10");
  EXPECT_EQ(log.FirstRow(L"SELECT COUNT(*) FROM USessionUpdates;"), L"4");  // the .sig entry is not listed
  // The history keeps the request without the account's code.
  EXPECT_NE(log.FirstRow(L"SELECT URL FROM URequests WHERE URL LIKE '%update.ini?%';").find(L"&code="),
            std::wstring::npos);
  EXPECT_EQ(log.FirstRow(L"SELECT COUNT(*) FROM URequests WHERE URL LIKE '%secret%';"), L"0");
  const std::string md5 = Md5Of("new engine");
  // The value is named after the file in upper case and holds the digest and the version, which is
  // the part of the description after " - ".
  EXPECT_EQ(settings_.Read(Store::Versions, L"ENGINE.DLL"), L"|" + std::wstring(md5.begin(), md5.end()) + L"|2.0.1|");
  // rfind with position 0 matches only at the start, so the check leaves open what follows the
  // link in the stored value.
  EXPECT_EQ(settings_.Read(Store::News, L"News1").rfind(L"|New signatures|http://127.0.0.2/news|", 0), 0u);
}

TEST_F(UpdatePassTest, AListThatBreaksTheRulesInstallsNothing) {
  // Written once for all cases: each must leave it untouched, so the next one starts from the same
  // state.
  ASSERT_TRUE(WriteBytes(program_ + L"engine.dll", "old engine"));
  struct Case {
    const char* what;
    std::vector<ListedFile> files;
    const char* signature;  // served in place of the real one when not null
    int64_t result;
  };
  // The second path would end up in scratch_ itself, one level above program_, which is where the
  // loop looks for outside.dll. In the third case the list is well formed and its digest is right,
  // so only the fetched file can show that 99 is wrong; hence kPassFailed and not
  // kPassMalformedList.
  const Case cases[] = {
      {"a signature by no key of ours", {{"engine.dll", "new engine"}}, "not a signature", kPassNotSigned},
      {"a path out of the program folder", {{"../outside.dll", "new engine"}}, nullptr, kPassMalformedList},
      {"a size that is not the file's", {{"engine.dll", "new engine", "99"}}, nullptr, kPassFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    codes_.clear();
    // A signature file written by an earlier case would still be served in place of the real one,
    // and the later cases would then fail for the wrong reason.
    DeleteFileW(Served(L"update.ini.sig").c_str());
    Serve(c.files);
    if (c.signature) {
      ASSERT_TRUE(WriteBytes(Served(L"update.ini.sig"), c.signature));
    }
    // The pass also has to work without a history, so the log is null here.
    EXPECT_EQ(RunPass(nullptr), c.result);
    EXPECT_EQ(ReadBytes(program_ + L"engine.dll"), "old engine");
    EXPECT_FALSE(FileExists(scratch_ / L"outside.dll"));
    EXPECT_EQ(std::count(codes_.begin(), codes_.end(), 5), 0);
    // A file that was fetched and then refused must not stay behind in the temporary folder.
    EXPECT_FALSE(FileExists(temp_ + L"engine.dll"));
  }
  // A server that has no such file: HEAD answers 404, nothing arrives, the pass fails.
  codes_.clear();
  DeleteFileW(Served(L"update.ini.sig").c_str());
  Serve({{"engine.dll", "new engine"}});
  // Deleted only after Serve has computed the size and digest from it, so the list itself is valid
  // and the download is the only step that can fail.
  DeleteFileW(Served(L"files\\engine.dll").c_str());
  EXPECT_EQ(RunPass(nullptr), kPassFailed);
  EXPECT_EQ(ReadBytes(program_ + L"engine.dll"), "old engine");
}

// Statuses 6 to 10 refuse the update (a list without one counts as 9): code 8 with the status,
// and nothing is fetched.
TEST_F(UpdatePassTest, AServerThatRefusesDownloadsNothing) {
  // The last, empty text produces a list without a status line.
  for (const char* status : {"status=6\r\n", "status=7\r\n", "status=8\r\n", "status=9\r\n", "status=10\r\n", ""}) {
    SCOPED_TRACE(status);
    codes_.clear();
    texts_.clear();
    Serve({{"engine.dll", "new engine"}}, status);
    EXPECT_EQ(RunPass(nullptr), kPassFailed);
    EXPECT_EQ(codes_, std::vector<int>{8});
    // "status=" has 7 characters and CRLF 2, so the number is 9 characters shorter than the line:
    // "status=10\r\n" has 11 and leaves "10". The empty case expects "9".
    const std::string number = *status ? std::string(status + 7, std::strlen(status) - 9) : "9";
    EXPECT_EQ(texts_[0], std::wstring(number.begin(), number.end()));
    // This test never creates engine.dll in the program folder, so its mere presence would mean
    // that something was installed.
    EXPECT_FALSE(FileExists(program_ + L"engine.dll"));
    EXPECT_FALSE(FileExists(temp_ + L"engine.dll"));
  }
}

// What OutputDebugString writes while no debugger is attached, taken as a debug-output viewer
// takes it: the writer waits for DBWIN_BUFFER_READY, puts its process id and the text into the
// DBWIN_BUFFER section and sets DBWIN_DATA_READY.
class DebugOutputCapture {
 public:
  // The buffer event starts signaled so that the first writer can go ahead, and both DBWIN events
  // reset themselves after releasing one wait. The stop event is manual and stays set. The thread
  // starts in the constructor's body, when lock_ and text_ already exist although they are
  // declared after reader_.
  DebugOutputCapture()
      : bufferReady_(CreateEventW(nullptr, FALSE, TRUE, L"DBWIN_BUFFER_READY")),
        dataReady_(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY")),
        section_(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, L"DBWIN_BUFFER")),
        stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (bufferReady_ && dataReady_ && section_ && stop_) {
      view_ = static_cast<const char*>(MapViewOfFile(section_.Get(), FILE_MAP_READ, 0, 0, kSize));
    }
    if (view_ != nullptr) reader_.Reset(CreateThread(nullptr, 0, &DebugOutputCapture::Read, this, 0, nullptr));
  }
  // The thread has to end before the view is unmapped and before the members it uses are
  // destroyed, so the destructor waits for it without a time limit.
  ~DebugOutputCapture() {
    if (reader_) {
      SetEvent(stop_.Get());
      WaitForSingleObject(reader_.Get(), INFINITE);
    }
    if (view_ != nullptr) UnmapViewOfFile(view_);
  }
  // False when any object, the view or the thread could not be created. A test must check this
  // first, because an empty capture would make every search for a secret come out clean.
  bool Running() const { return reader_.Valid(); }
  // Everything this process wrote so far (messages of other processes are left out).
  std::string Text() {
    Sleep(200);  // the last message may still be on its way into the section
    std::lock_guard guard(lock_);
    return text_;
  }

 private:
  static constexpr DWORD kSize = 4096;
  static DWORD WINAPI Read(void* self) {
    auto* capture = static_cast<DebugOutputCapture*>(self);
    // When both are signaled the wait reports the lower index, so a message already waiting is
    // read before a stop takes effect. A stop or a failed wait gives another value and ends the
    // loop.
    const HANDLE waits[] = {capture->dataReady_.Get(), capture->stop_.Get()};
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
      DWORD writer = 0;
      std::memcpy(&writer, capture->view_, sizeof(writer));
      if (writer == GetCurrentProcessId()) {
        const char* message = capture->view_ + sizeof(writer);
        std::lock_guard guard(capture->lock_);
        // The length is limited to the 4092 bytes after the process id, in case the text has no
        // terminator. The line break keeps two messages from running together into a false match.
        capture->text_.append(message, strnlen(message, kSize - sizeof(writer))).append("\n");
      }
      // Comes after the copy, since the next writer may overwrite the section from here on. It is
      // also done for messages of other processes; otherwise their writers and ours would wait for
      // a free buffer.
      SetEvent(capture->bufferReady_.Get());
    }
    return 0;
  }
  dw::ScopedHandle bufferReady_;
  dw::ScopedHandle dataReady_;
  dw::ScopedHandle section_;
  dw::ScopedHandle stop_;
  const char* view_ = nullptr;
  dw::ScopedHandle reader_;
  std::mutex lock_;
  std::string text_;
};

// Turns each 3 bytes into 4 digits of 6 bits: "a:b" is 61 3A 62, which splits into 24, 19, 41 and
// 34 and gives "YTpi". A last group of one byte ends in "==", one of two bytes in "=".
std::string Base64(const std::string& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    // The casts to uint8_t keep a byte above 127 from being sign-extended into the bits of its
    // neighbours.
    const uint32_t group = (static_cast<uint8_t>(bytes[i]) << 16) | (left > 1 ? static_cast<uint8_t>(bytes[i + 1]) << 8 : 0) |
                           (left > 2 ? static_cast<uint8_t>(bytes[i + 2]) : 0);
    out += kDigits[(group >> 18) & 63];
    out += kDigits[(group >> 12) & 63];
    out += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    out += left > 2 ? kDigits[group & 63] : '=';
  }
  return out;
}

// Through tinyproxy with basic authentication: the right credentials carry the whole pass, wrong
// ones end it before anything is fetched, and the password shows neither in the process's debug
// output nor in the history, in any of the forms it travels in.
TEST_F(UpdatePassTest, AProxyWithCredentialsCarriesThePassAndKeepsThemToItself) {
  // Set up before the first pass, so that everything the passes write is captured.
  DebugOutputCapture traces;
  ASSERT_TRUE(traces.Running());
  // A marker that must appear in the captured text; without it, not finding the password would
  // prove nothing.
  OutputDebugStringW(L"dw-capture-check");
  const ProxySettings proxy = AuthenticatingTestProxy();
  ASSERT_FALSE(proxy.Password.empty());
  ASSERT_TRUE(WriteBytes(program_ + L"engine.dll", "old engine"));
  Serve({{"engine.dll", "new engine"}});
  const std::wstring history = scratch_ / L"logs\\update.db3";
  {
    // The block destroys the log object before the database file is read as plain bytes further
    // down.
    TUpdateLogsTable log(history);
    EXPECT_EQ(RunPass(&log, proxy), 1);
  }
  EXPECT_EQ(ReadBytes(program_ + L"engine.dll"), "new engine");

  // Puts the old file back, so that the second pass again has a difference it would want to
  // install.
  ASSERT_TRUE(WriteBytes(program_ + L"engine.dll", "old engine"));
  ProxySettings wrong = proxy;
  // The wrong password begins with the right one, so the searches for the plain and wide forms
  // below would also find it if it leaked.
  wrong.Password += L"-wrong";
  codes_.clear();
  {
    TUpdateLogsTable log(history);
    // Any result of zero or less will do, since the test doesn't fix at which step the refusal
    // shows.
    EXPECT_LE(RunPass(&log, wrong, false), 0);
  }
  EXPECT_EQ(std::count(codes_.begin(), codes_.end(), 5), 0);
  EXPECT_EQ(ReadBytes(program_ + L"engine.dll"), "old engine");
  EXPECT_FALSE(FileExists(temp_ + L"engine.dll"));

  const std::string password = Narrow(proxy.Password);
  // Basic authentication sends "user:password" in Base64, so the password could leak in that form
  // without being readable as such.
  const std::string basic = Base64(Narrow(proxy.User) + ":" + password);
  // The password's bytes as they lie in memory, two for each wchar_t on Windows, in case it was
  // written out as wide text.
  const std::string wide(reinterpret_cast<const char*>(proxy.Password.data()), proxy.Password.size() * sizeof(wchar_t));
  const std::string output = traces.Text();
  EXPECT_NE(output.find("dw-capture-check"), std::string::npos) << "the debug output was not captured";
  const std::string stored = ReadBytes(history);
  // An empty read would let the searches below succeed without having looked at anything.
  ASSERT_FALSE(stored.empty());
  for (const std::string& secret : {password, basic, wide}) {
    EXPECT_EQ(output.find(secret), std::string::npos);
    EXPECT_EQ(stored.find(secret), std::string::npos);
  }
}

}  // namespace
}  // namespace dwtest
