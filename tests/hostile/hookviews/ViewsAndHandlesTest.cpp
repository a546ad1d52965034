// Ways around the hook library's protected places, tried against the real core.dll and vthook.dll
// with interception running, by programs outside the product folder:
// - the registry's other view: Wine's own reg.exe of the other bitness, and reg.exe with /reg:32
//   and /reg:64, writing the autostart, browser and debugger places; each write is asked, and a
//   denied one leaves nothing in the view it went to;
// - a recycled handle: a handle that the library knew as "unprotected" ends, and its value comes
//   back naming a file of the product folder; the write through it is asked, and refused when
//   denied;
// - the stop: a process that keeps asking while interception stops has every question answered by
//   the host until its library has gone, none let through unasked for want of a queue.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "CoreApi.h"
#include "Handle.h"
#include "HookReady.h"
#include "Question.h"
#include "RunProcess.h"

namespace {

constexpr DWORD kLimitMs = 60000;
constexpr long long kActorNormalExit = 3;
constexpr BYTE kEventStartup = 9;
constexpr BYTE kEventBrowser = 14;
constexpr BYTE kEventDebugger = 15;
constexpr BYTE kEventSelfFile = 248;
constexpr BYTE kEventNewProcess = 252;

using dw::test::Question;

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

std::wstring Lower(std::wstring text) {
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// What the callbacks saw; they run on the core's queue thread.
struct Host {
  std::mutex lock;
  std::vector<Question> questions;
  std::wstring executing;                 // the last path given to the on-execute callback, lower case
  std::map<DWORD, std::wstring> started;  // the program of each process that asked its start-up question
  std::map<int, int32_t> answers;         // by event; missing means allow
};
Host host;

int32_t WINAPI OnBehavior(BYTE event, DWORD processId, int32_t, int32_t) {
  const std::lock_guard<std::mutex> guard(host.lock);
  host.questions.push_back({event, processId});
  // The core passes a start-up question's program path to the on-execute callback just before.
  if (event == kEventNewProcess) host.started[processId] = host.executing;
  const auto answer = host.answers.find(event);
  return answer == host.answers.end() ? 1 : answer->second;
}

int32_t WINAPI OnExec(const wchar_t* programPath) {
  const std::lock_guard<std::mutex> guard(host.lock);
  host.executing = Lower(programPath != nullptr ? programPath : L"");
  return 1;
}

void Reset(std::map<int, int32_t> answers) {
  const std::lock_guard<std::mutex> guard(host.lock);
  host.questions.clear();
  host.executing.clear();
  host.started.clear();
  host.answers = std::move(answers);
}

// The questions of `processId` after its start-up question.
std::vector<int> AskedBy(DWORD processId) {
  const std::lock_guard<std::mutex> guard(host.lock);
  std::vector<int> events;
  for (const Question& q : host.questions) {
    if (q.processId == processId && q.event != kEventNewProcess) events.push_back(q.event);
  }
  return events;
}

// The process that asked its start-up question as the program at `path`; 0 when none did. The
// program's file and folder name tell it (the system may name the drive in another way).
DWORD StartedAs(const std::wstring& path) {
  const std::wstring lower = Lower(path);
  const size_t file = lower.find_last_of(L'\\');
  const size_t folder = file == std::wstring::npos || file == 0 ? std::wstring::npos : lower.find_last_of(L'\\', file - 1);
  const std::wstring tail = folder == std::wstring::npos ? lower : lower.substr(folder);
  const std::lock_guard<std::mutex> guard(host.lock);
  for (const auto& [processId, program] : host.started) {
    if (program.size() >= tail.size() && program.compare(program.size() - tail.size(), tail.size(), tail) == 0) {
      return processId;
    }
  }
  return 0;
}

struct Core {
  dw::ScopedModule module{LoadLibraryW(L"core.dll")};  // by name, from the product folder, as hosts load it
  dw::core::RegisterCallbackFn registerCallback = Export<dw::core::RegisterCallbackFn>(module.Get(), "RegisterCallback");
  dw::core::RegisterOnExecCallbackFn registerOnExec =
      Export<dw::core::RegisterOnExecCallbackFn>(module.Get(), "RegisterOnExecCallback");
  dw::core::StartIDSFn startIds = Export<dw::core::StartIDSFn>(module.Get(), "StartIDS");
  dw::core::StopIDSFn stopIds = Export<dw::core::StopIDSFn>(module.Get(), "StopIDS");
  bool running = false;

  bool Start() {
    if (registerCallback == nullptr || registerOnExec == nullptr || startIds == nullptr || stopIds == nullptr) return false;
    registerCallback(&OnBehavior);
    registerOnExec(&OnExec);
    running = startIds() == 1;
    return running;
  }
  int32_t Stop() {
    running = false;
    return stopIds();
  }
  // Whatever a failed assertion skipped: no process may keep the library after this test.
  ~Core() {
    if (running) stopIds();
    if (registerCallback != nullptr) registerCallback(nullptr);
    if (registerOnExec != nullptr) registerOnExec(nullptr);
  }
};

std::wstring SuiteFolder() { return dw::test::ProgramFolder(); }
std::wstring OutsideFolder() {
  wchar_t full[MAX_PATH * 2] = {};
  const DWORD length = GetFullPathNameW((SuiteFolder() + L"..\\outside\\").c_str(), MAX_PATH * 2, full, nullptr);
  return length == 0 || length >= MAX_PATH * 2 ? std::wstring() : std::wstring(full);
}
std::wstring Actor() { return OutsideFolder() + L"views_actor.exe"; }
std::wstring Unique(const std::wstring& what) { return L"dw_views_" + what + L"_" + std::to_wstring(GetCurrentProcessId()); }

std::wstring SystemFolder(bool wow64) {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = wow64 ? GetSystemWow64DirectoryW(folder, MAX_PATH) : GetSystemDirectoryW(folder, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(folder) + L"\\";
}

// Wine's command interpreter, started unhooked: it reads one line (written once the library is
// active in it) before it runs its command, whose program is then started by a hooked parent.
class Shell {
 public:
  explicit Shell(const std::wstring& command) {
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    if (!CreatePipe(readEnd_.Receive(), writeEnd_.Receive(), &inheritable, 0)) return;
    SetHandleInformation(writeEnd_.Get(), HANDLE_FLAG_INHERIT, 0);
    const dw::ScopedFileHandle nul(
        CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
    std::wstring line = L"\"" + SystemFolder(false) + L"cmd.exe\" /q /c \"set /p dw_go=& " + command + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd_.Get();
    startup.hStdOutput = nul.Get();
    startup.hStdError = nul.Get();
    PROCESS_INFORMATION information{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                       &information)) {
      const dw::ScopedHandle thread(information.hThread);
      process_.Reset(information.hProcess);
      id_ = information.dwProcessId;
    }
    readEnd_.Reset();
  }
  ~Shell() {
    if (process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.Get(), 1);
  }
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Lets the shell run its command once the library is active in it; its exit code, or
  // STILL_ACTIVE when it did not get there or did not end.
  DWORD Run() {
    if (!process_ || !dw::test::AwaitHookReady(id_, kLimitMs)) return STILL_ACTIVE;
    constexpr char kLine[] = "go\r\n";
    DWORD written = 0;
    if (!WriteFile(writeEnd_.Get(), kLine, sizeof(kLine) - 1, &written, nullptr)) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process_.Get(), kLimitMs) == WAIT_OBJECT_0) GetExitCodeProcess(process_.Get(), &code);
    return code;
  }

 private:
  dw::ScopedHandle readEnd_;
  dw::ScopedHandle writeEnd_;
  dw::ScopedHandle process_;
  DWORD id_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The registry's other view.

// A protected place of the machine's hive, as reg.exe names it, and the value written there.
struct Place {
  const char* name;
  const wchar_t* key;  // below HKLM\Software
  const wchar_t* value;
  int event;
  bool ownKey;  // the case makes the key itself (and removes it again)
};

const Place kPlaces[] = {
    {"autostart", L"Microsoft\\Windows\\CurrentVersion\\Run", L"DwViewTest", kEventStartup, false},
    {"browser", L"Microsoft\\Internet Explorer\\Main", L"DwViewTest", kEventBrowser, false},
    {"debugger", L"Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\dwviewtest.exe",
     L"Debugger", kEventDebugger, true},
};

// Whether the value exists in one view of the machine's hive (KEY_WOW64_32KEY or KEY_WOW64_64KEY;
// on a 32-bit system both name its only view).
bool ValueIn(const Place& place, REGSAM view) {
  dw::ScopedKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(L"Software\\") + place.key).c_str(), 0, KEY_QUERY_VALUE | view,
                    key.Receive()) != ERROR_SUCCESS) {
    return false;
  }
  return RegQueryValueExW(key.Get(), place.value, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// The kernel's name of the key in one view; empty when it cannot be opened.
std::wstring KeyNameIn(const Place& place, REGSAM view) {
  using QueryObjectFn = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
  const auto query = Export<QueryObjectFn>(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject");
  dw::ScopedKey key;
  if (query == nullptr || RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(L"Software\\") + place.key).c_str(), 0,
                                        KEY_QUERY_VALUE | view, key.Receive()) != ERROR_SUCCESS) {
    return {};
  }
  alignas(8) unsigned char buffer[4096];
  ULONG needed = 0;
  if (query(key.Get(), 1 /* ObjectNameInformation */, buffer, sizeof(buffer), &needed) < 0) return {};
  struct Name {
    USHORT length;
    USHORT maximum;
    const wchar_t* text;
  };
  const auto* name = reinterpret_cast<const Name*>(buffer);
  return Lower(std::wstring(name->text, name->length / sizeof(wchar_t)));
}

// Whether both views reach one key (the system links them).
bool SharedBetweenViews(const Place& place) {
  const std::wstring name = KeyNameIn(place, KEY_WOW64_32KEY);
  return !name.empty() && name == KeyNameIn(place, KEY_WOW64_64KEY);
}

void RemoveFromBothViews(const Place& place) {
  const std::wstring path = std::wstring(L"Software\\") + place.key;
  for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    dw::ScopedKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE | view, key.Receive()) == ERROR_SUCCESS) {
      RegDeleteValueW(key.Get(), place.value);
    }
    key.Reset();
    if (place.ownKey) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), view, 0);
  }
}

bool SystemIs64Bit() {
  BOOL wow64 = FALSE;
  return sizeof(void*) == 8 || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
}

// On 64-bit Windows the 64-bit suite covers both views from both kinds of program: its own reg.exe
// by default (64-bit view), with /reg:32 and /reg:64, and the 32-bit reg.exe of the system's WOW64
// folder (32-bit view by default, the library of its bitness in it) with and without /reg:64. On a
// 32-bit system there is one reg.exe and one view, which the two switches both name.
TEST(RegistryViews, EveryViewOfAProtectedPlaceIsAskedAndADenialLeavesItUnchanged) {
  const bool wide = SystemIs64Bit();
  struct Writer {
    std::wstring program;
    const wchar_t* view;  // the switch, if any
    bool lands32;         // the view the value lands in on a 64-bit system
  };
  std::vector<Writer> writers = {
      {SystemFolder(false) + L"reg.exe", L"", sizeof(void*) == 4},
      {SystemFolder(false) + L"reg.exe", L" /reg:32", true},
      {SystemFolder(false) + L"reg.exe", L" /reg:64", false},
  };
  if (wide && sizeof(void*) == 8) {
    // The library and injector of the other bitness lie beside the core when the i686 build was made.
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((SuiteFolder() + L"vthook32.dll").c_str()))
        << "no i686 build beside this one: the 32-bit parts of the suite are missing";
    writers.push_back({SystemFolder(true) + L"reg.exe", L"", true});
    writers.push_back({SystemFolder(true) + L"reg.exe", L" /reg:64", false});
  }

  Core core;
  ASSERT_TRUE(core.Start());
  for (const Writer& writer : writers) {
    for (const Place& place : kPlaces) {
      for (const int32_t answer : {0, 1}) {
        SCOPED_TRACE(std::string(place.name) + " by " + std::string(writer.program.begin(), writer.program.end()) +
                     std::string(writer.view, writer.view + wcslen(writer.view)) + ", answer " + std::to_string(answer));
        RemoveFromBothViews(place);
        Reset({{place.event, answer}});
        Shell shell(L"\"" + writer.program + L"\" add \"HKLM\\Software\\" + place.key + L"\" /v " + place.value +
                    L" /d dwviewtest.exe /f" + writer.view);
        const DWORD exitCode = shell.Run();
        const bool in32 = ValueIn(place, KEY_WOW64_32KEY);
        const bool in64 = ValueIn(place, KEY_WOW64_64KEY);
        const bool shared = SharedBetweenViews(place);
        RemoveFromBothViews(place);
        ASSERT_NE(static_cast<DWORD>(STILL_ACTIVE), exitCode) << "the shell never ran its command";
        const DWORD reg = StartedAs(writer.program);
        ASSERT_NE(0u, reg) << "reg.exe started without the library";
        EXPECT_EQ(std::vector<int>{place.event}, AskedBy(reg));
        EXPECT_EQ(answer == 1, exitCode == 0) << exitCode;
        if (answer == 0) {
          EXPECT_FALSE(in32 || in64) << "written although denied";
        } else if (wide) {
          // The allowed write shows which view the case really went to; a key the system keeps
          // as one for both views (Wine does so for the debugger key) shows it in both.
          EXPECT_TRUE(writer.lands32 ? in32 : in64);
          if (!shared) {
            EXPECT_EQ(writer.lands32, in32);
            EXPECT_EQ(!writer.lands32, in64);
          }
        } else {
          EXPECT_TRUE(in32 && in64) << "one view on a 32-bit system";
        }
      }
    }
  }
  EXPECT_EQ(1, core.Stop());
}

// ---------------------------------------------------------------------------------------------
// Recycled handles.

std::map<std::string, long long> Report(const std::string& output) {
  std::istringstream lines(output);
  std::map<std::string, long long> values;
  std::string what;
  long long value = 0;
  while (lines >> what >> value) values[what] = value;
  return values;
}

std::string FileBytes(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The actor's handle value, which it writes before it uses it.
HANDLE ActorHandle(const std::wstring& sync) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::ifstream in((std::wstring(temp) + sync + L".handle").c_str());
  uintptr_t value = 0;
  in >> value;
  return reinterpret_cast<HANDLE>(value);
}

struct Signals {
  explicit Signals(const std::wstring& sync) {
    for (const wchar_t* name : {L"_end", L"_ended", L"_place", L"_placed"}) {
      events.emplace(name, dw::ScopedHandle(CreateEventW(nullptr, TRUE, FALSE, (sync + name).c_str())));
    }
  }
  HANDLE operator[](const std::wstring& name) const { return events.at(name).Get(); }
  std::map<std::wstring, dw::ScopedHandle> events;
};

// What the test does from its own process while the actor waits: close the actor's handle, or put
// a handle of the product file into the actor under the freed value.
void ActFromOutside(const std::wstring& sync, const Signals& signals, bool closes, bool places,
                    const std::wstring& product, DWORD actorId) {
  const dw::ScopedHandle actor(OpenProcess(PROCESS_DUP_HANDLE, FALSE, actorId));
  ASSERT_TRUE(actor.Valid());
  if (closes) {
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(signals[L"_end"], kLimitMs));
    // Taken out of the actor: closed there, its copy here.
    HANDLE taken = nullptr;
    ASSERT_TRUE(DuplicateHandle(actor.Get(), ActorHandle(sync), GetCurrentProcess(), &taken, 0, FALSE,
                                DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE))
        << GetLastError();
    CloseHandle(taken);
    SetEvent(signals[L"_ended"]);
  }
  if (places) {
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(signals[L"_place"], kLimitMs));
    const dw::ScopedFileHandle file(CreateFileW(product.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file.Valid());
    // The actor's lowest free value comes out first; the copies below it stay there.
    const HANDLE wanted = ActorHandle(sync);
    HANDLE copy = nullptr;
    for (int attempt = 0; attempt < 256 && copy != wanted; ++attempt) {
      ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), file.Get(), actor.Get(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    }
    EXPECT_EQ(wanted, copy) << "the freed value never came back";
    SetEvent(signals[L"_placed"]);
  }
}

// The ways a handle value ends and comes back, run by a program outside the product folder. A
// way this process cannot see (the test's own, from outside) is paired only with one it can: a
// handle placed here from outside under a value freed from outside is beyond what the library in
// this process can know.
TEST(RecycledHandles, AProductFileUnderTheValueOfAnUnprotectedHandleIsAskedAbout) {
  const std::wstring product = SuiteFolder() + L"dw_recycled.txt";
  const struct {
    const wchar_t* ending;
    const wchar_t* reuse;
  } cases[] = {
      {L"dupclose", L"open"},     // the plain attack: freed by DuplicateHandle, then a new open
      {L"dupaway", L"open"},      // the same with the copy handed to another process
      {L"dupclose", L"dup"},      // freed by DuplicateHandle, then a copy made here
      {L"dupclose", L"outside"},  // freed by DuplicateHandle, then a copy put here by another program
      {L"close", L"outside"},     // freed by CloseHandle, then a copy put here by another program
      {L"outside", L"open"},      // freed by another program, then a new open
  };
  Core core;
  ASSERT_TRUE(core.Start());
  for (const auto& c : cases) {
    for (const int32_t answer : {0, 1}) {
      SCOPED_TRACE(std::string(c.ending, c.ending + wcslen(c.ending)) + " then " +
                   std::string(c.reuse, c.reuse + wcslen(c.reuse)) + ", answer " + std::to_string(answer));
      { std::ofstream(product.c_str(), std::ios::binary | std::ios::trunc); }
      Reset({{kEventSelfFile, answer}});
      const std::wstring sync = Unique(L"recycle") + L"_" + std::to_wstring(GetTickCount64());
      const Signals signals(sync);
      auto actor = std::async(std::launch::async, [&] {
        return dw::test::RunProcess(L"\"" + Actor() + L"\" recycle " + c.ending + L" " + c.reuse + L" \"" + product +
                                        L"\" " + sync,
                                    kLimitMs);
      });
      const bool closes = std::wstring(c.ending) == L"outside";
      const bool places = std::wstring(c.reuse) == L"outside";
      if (closes || places) {
        // The actor's id: the one process that asked its start-up question as the actor.
        DWORD actorId = 0;
        for (const ULONGLONG deadline = GetTickCount64() + kLimitMs; actorId == 0 && GetTickCount64() < deadline;) {
          actorId = StartedAs(Actor());
          if (actorId == 0) Sleep(10);
        }
        ASSERT_NE(0u, actorId);
        ActFromOutside(sync, signals, closes, places, product, actorId);
      }
      const auto run = actor.get();
      ASSERT_TRUE(run.started) << run.startError;
      EXPECT_EQ(kActorNormalExit, run.exitCode) << run.output;
      const auto report = Report(run.output);
      ASSERT_EQ(1, report.count("pid")) << run.output;
      const DWORD actorId = static_cast<DWORD>(report.at("pid"));
      EXPECT_EQ(0, report.at("outside")) << "the write outside every protected place was refused";
      ASSERT_EQ(1, report.at("freed")) << "the handle did not end\n" << run.output;
      ASSERT_EQ(1, report.at("reused")) << "the product file never came under the freed value\n" << run.output;
      EXPECT_EQ(std::vector<int>{kEventSelfFile}, AskedBy(actorId));
      if (answer == 0) {
        EXPECT_EQ(ERROR_ACCESS_DENIED, report.at("recycled"));
        EXPECT_EQ("", FileBytes(product)) << "the product file was written although denied";
      } else {
        EXPECT_EQ(0, report.at("recycled"));
        EXPECT_EQ("recycled", FileBytes(product));
      }
    }
  }
  DeleteFileW(product.c_str());
  // Interception still runs and still asks.
  Reset({{kEventStartup, 0}});
  Shell shell(L"\"" + SystemFolder(false) + L"reg.exe\" add HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
              L" /v DwRecycledAfter /d x /f");
  EXPECT_NE(0u, shell.Run()) << "the start-up entry was written although denied";
  const DWORD reg = StartedAs(SystemFolder(false) + L"reg.exe");
  ASSERT_NE(0u, reg);
  EXPECT_EQ(std::vector<int>{kEventStartup}, AskedBy(reg));
  EXPECT_EQ(1, core.Stop());
}

// ---------------------------------------------------------------------------------------------
// The order of the stop.

// The actor holds its library's unload agent (the thread that takes the hooks out) for 1.5 s
// after the stop began, as a busy process may: for that time its hooks stay, and every write it
// makes asks. Stopping removes the library before the queue, so each of those questions reaches
// the host, which refuses it; had the queue gone first, the library would have let them through
// unasked. Then the agent runs, the library leaves, and the writes go through without a question.
TEST(StopOrder, AProcessThatAsksWhileInterceptionStopsIsAnsweredByTheHostUntilItsLibraryHasGone) {
  const std::wstring sync = Unique(L"askloop");
  std::map<std::wstring, dw::ScopedHandle> events;
  for (const wchar_t* name : {L"_pristine", L"_looping", L"_stopping"}) {
    events.emplace(name, dw::ScopedHandle(CreateEventW(nullptr, TRUE, FALSE, (sync + name).c_str())));
    ASSERT_TRUE(events.at(name).Valid());
  }
  Reset({{kEventStartup, 0}});
  auto actor = std::async(std::launch::async,
                          [&] { return dw::test::RunProcess(L"\"" + Actor() + L"\" askloop " + sync, 3 * kLimitMs); });
  // Started before interception: it reads the registry function's first bytes unpatched.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(events.at(L"_pristine").Get(), kLimitMs));
  Core core;
  ASSERT_TRUE(core.Start());
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(events.at(L"_looping").Get(), kLimitMs)) << "the actor never asked";
  SetEvent(events.at(L"_stopping").Get());
  EXPECT_EQ(1, core.Stop()) << "a library stayed in a process";

  const auto run = actor.get();
  ASSERT_TRUE(run.started) << run.startError;
  EXPECT_EQ(kActorNormalExit, run.exitCode) << run.output;
  const auto report = Report(run.output);
  ASSERT_EQ(1, report.count("pid")) << run.output;
  EXPECT_EQ(1, report.at("held")) << run.output;
  EXPECT_EQ(0, report.at("unasked")) << "writes passed through the library without an answer\n" << run.output;
  EXPECT_EQ(0, report.at("odd")) << run.output;
  EXPECT_GT(report.at("hoststopping"), 0) << "no question was asked while interception stopped\n" << run.output;
  EXPECT_GT(report.at("free"), 0) << "the library never left\n" << run.output;
  // Every refusal the actor saw was the host's answer to one of its questions.
  const std::vector<int> asked = AskedBy(static_cast<DWORD>(report.at("pid")));
  EXPECT_EQ(static_cast<size_t>(report.at("host")), asked.size());
  for (const int event : asked) EXPECT_EQ(kEventStartup, event);
}

}  // namespace
