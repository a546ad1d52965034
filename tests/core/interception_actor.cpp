// Fixture for the interception end-to-end test: a process that the core's sweep finds (its parent
// carries no hook library), so it first waits until the library is active in it, then acts.
// Every mode takes "after=<event>" among its options: once hooked, the actor waits for that event
// before it acts.
//   dial <n> [now] [timed]
//                    RasDialW n times; "now" dials at once, without waiting for the library;
//                    "timed" also reports, after each call, the performance counter read just
//                    before it ("began <count>") and just after it ("ended <count>"), so that a
//                    benchmark can place the call on the machine-wide counter's time line
//   hold <event>     stays until the named event is set
//   connect <n>      connects to 127.0.0.1:25 n times, each on a fresh socket
//   listen <n>       opens a listening socket on 127.0.0.1 (any port) n times
//   autostart <n>    writes and deletes a value of the user's Run key n times
//   spawn <program> <mode> ...
//                    once hooked, starts <program> (a file name in this program's folder) with
//                    "<mode> ..." (its own hook library passes itself on), waits for it, and prints
//                    "child <pid>", "childexit <code>" and "childms <milliseconds from its creation
//                    to its end>"
//   stuck <event>    writes into a pipe nobody reads, so the hooked write waits inside the library,
//                    until the named event is set (a reader then drains the pipe); sets the event
//                    "<event>_stuck" and prints "stuck 1" just before writing, then
//                    "written <bytes>", "library <0|1>" (whether the hook library is still loaded)
//                    and "patched <0|1>" (whether the write function still jumps into it)
//   recycle <ending> <reuse> <product file> <sync>
//                    writes a file outside every protected place through a handle, ends that handle
//                    ("close": CloseHandle; "dupclose": DuplicateHandle with DUPLICATE_CLOSE_SOURCE
//                    and no target; "dupaway": the same with the copy going to this program's
//                    parent; "outside": sets "<sync>_end" and waits for "<sync>_ended", while the test closes
//                    it from its own process), then brings the product file under the same handle
//                    value ("open": opens it until the value comes back; "dup": duplicates a handle
//                    of it opened before; "outside": sets "<sync>_place" and waits for
//                    "<sync>_placed", while the test duplicates one into this process) and writes it
//                    through that value. The value is written into the file "<sync>.handle" in the
//                    temporary folder first. Prints "outside <error>" (the first write), "freed <0|1>"
//                    (whether the value was free once the handle ended), "attempts <n>" (handles
//                    made before the value came back, for "open" and "dup"), "reused <0|1>" (whether the value names the product file now) and
//                    "recycled <error>" (the second write; 0 for written)
//   askloop <sync>   reads the first bytes of the registry's value-setting function before the
//                    library arrives, and sets "<sync>_pristine"; once hooked, holds the library's
//                    unload agent thread (suspended) and writes a value of the user's Run key again
//                    and again, setting "<sync>_looping" after the first write; from the moment
//                    "<sync>_stopping" is set it goes on holding the agent for 1.5 s, then lets it
//                    go and goes on writing until the library has left (bounded). Counts each write
//                    as "host" (refused: only the host refuses it), "unasked" (written while the
//                    function was patched before and after the call: the library let it pass
//                    without an answer), "free" (written while not patched throughout) or "odd"
//                    (any other result), and "hoststopping" (refused after "<sync>_stopping");
//                    prints "held <0|1>" and the counts
// Prints "pid <id>" first and one "<mode> <result>" line after each call returns, so that a
// process ended inside a call leaves no line behind. A connect or listen result is 0 for success,
// the socket error code of a failed attempt, and -1 for a failure without a code; an autostart
// result is the registry's error code (0 for a value written).
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Handle.h"
#include "HookReady.h"

namespace {

constexpr int kNormalExit = 3;
constexpr int kNeverHooked = 4;
constexpr int kBadArguments = 5;
constexpr DWORD kLimitMs = 60000;

void Say(const char* what, long long value) {
  std::printf("%s %lld\n", what, value);
  std::fflush(stdout);
}

long long Counter() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

int Dial(int times, bool timed) {
  using RasDialWFn = DWORD(WINAPI*)(void*, const wchar_t*, void*, DWORD, void*, void*);
  const HMODULE ras = LoadLibraryW(L"rasapi32.dll");  // kept for the life of the process
  const auto rasDial = reinterpret_cast<RasDialWFn>(reinterpret_cast<void (*)()>(GetProcAddress(ras, "RasDialW")));
  if (rasDial == nullptr) return kBadArguments;
  for (int i = 0; i < times; ++i) {
    void* connection = nullptr;
    // Nothing is written between the two readings: the output waits until the call has returned.
    const long long began = Counter();
    const DWORD result = rasDial(nullptr, nullptr, nullptr, 0, nullptr, &connection);
    const long long ended = Counter();
    Say("dial", result);
    if (timed) {
      Say("began", began);
      Say("ended", ended);
    }
  }
  return kNormalExit;
}

bool HasOption(int argc, wchar_t** argv, const wchar_t* option) {
  for (int i = 3; i < argc; ++i) {
    if (std::wstring(argv[i]) == option) return true;
  }
  return false;
}

template <typename Function>
Function Export(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The socket library, loaded before the hook library arrives so that its hooks are placed on it.
struct Sockets {
  HMODULE module = LoadLibraryW(L"ws2_32.dll");  // kept for the life of the process
  decltype(&WSAStartup) startup = Export<decltype(&WSAStartup)>(module, "WSAStartup");
  decltype(&socket) open = Export<decltype(&socket)>(module, "socket");
  decltype(&connect) connectTo = Export<decltype(&connect)>(module, "connect");
  decltype(&bind) bindTo = Export<decltype(&bind)>(module, "bind");
  decltype(&listen) listenOn = Export<decltype(&listen)>(module, "listen");
  decltype(&closesocket) close = Export<decltype(&closesocket)>(module, "closesocket");
  decltype(&WSAGetLastError) lastError = Export<decltype(&WSAGetLastError)>(module, "WSAGetLastError");
  decltype(&WSASetLastError) setLastError = Export<decltype(&WSASetLastError)>(module, "WSASetLastError");
  bool Complete() const {
    return startup != nullptr && open != nullptr && connectTo != nullptr && bindTo != nullptr && listenOn != nullptr &&
           close != nullptr &&
           lastError != nullptr && setLastError != nullptr;
  }
};

int Connect(const Sockets& sockets, int times) {
  WSADATA data{};
  if (!sockets.Complete() || sockets.startup(MAKEWORD(2, 2), &data) != 0) return kBadArguments;
  sockaddr_in mailServer{};
  mailServer.sin_family = AF_INET;
  mailServer.sin_port = 25 << 8;            // network byte order
  mailServer.sin_addr.s_addr = 0x0100007F;  // 127.0.0.1 in network byte order
  for (int i = 0; i < times; ++i) {
    const SOCKET s = sockets.open(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return kBadArguments;
    // A denied call sets no error code of its own: clear it so a stale code cannot pass for one.
    sockets.setLastError(0);
    const int result = sockets.connectTo(s, reinterpret_cast<const sockaddr*>(&mailServer), sizeof(mailServer));
    const int error = sockets.lastError();
    Say("connect", result == 0 ? 0 : (error != 0 ? error : -1));
    sockets.close(s);
  }
  return kNormalExit;
}

int Listen(const Sockets& sockets, int times) {
  WSADATA data{};
  if (!sockets.Complete() || sockets.startup(MAKEWORD(2, 2), &data) != 0) return kBadArguments;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = 0x0100007F;  // 127.0.0.1 in network byte order, any port
  for (int i = 0; i < times; ++i) {
    const SOCKET s = sockets.open(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return kBadArguments;
    sockets.setLastError(0);
    int result = sockets.bindTo(s, reinterpret_cast<const sockaddr*>(&local), sizeof(local));
    if (result == 0) result = sockets.listenOn(s, 1);
    const int error = sockets.lastError();
    Say("listen", result == 0 ? 0 : (error != 0 ? error : -1));
    sockets.close(s);
  }
  return kNormalExit;
}

int Autostart(int times) {
  constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  constexpr wchar_t kValue[] = L"DialWard test actor";
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  for (int i = 0; i < times; ++i) {
    const LONG result = RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, kValue, REG_SZ, self,
                                        static_cast<DWORD>((wcslen(self) + 1) * sizeof(wchar_t)));
    Say("autostart", result);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kValue);
  }
  return kNormalExit;
}

// Whether the process's file-write function still starts with a jump into the hook library.
bool WritePatched() {
  const HMODULE library = GetModuleHandleW(L"vthook.dll");
  const auto* code = reinterpret_cast<const unsigned char*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtWriteFile"));
  if (library == nullptr || code == nullptr || code[0] != 0xE9) return false;
  int32_t relative = 0;
  std::memcpy(&relative, code + 1, sizeof(relative));
  const auto* to = code + 5 + relative;
  HMODULE owner = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<const wchar_t*>(to), &owner) &&
         owner == library;
}

struct Drain {
  HANDLE pipe;
  HANDLE go;
};

DWORD WINAPI DrainWhenTold(void* parameter) {
  const auto* drain = static_cast<const Drain*>(parameter);
  if (WaitForSingleObject(drain->go, kLimitMs * 2) != WAIT_OBJECT_0) return 1;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(drain->pipe, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
  }
  return 0;
}

int Stuck(const wchar_t* eventName) {
  const dw::ScopedHandle go(OpenEventW(SYNCHRONIZE, FALSE, eventName));
  const dw::ScopedHandle stuck(OpenEventW(EVENT_MODIFY_STATE, FALSE, (std::wstring(eventName) + L"_stuck").c_str()));
  dw::ScopedHandle readEnd, writeEnd;
  if (!go || !stuck || !CreatePipe(readEnd.Receive(), writeEnd.Receive(), nullptr, 4096)) return kBadArguments;
  Drain drain{readEnd.Get(), go.Get()};
  const dw::ScopedHandle reader(CreateThread(nullptr, 0, &DrainWhenTold, &drain, 0, nullptr));
  if (!reader) return kBadArguments;
  Say("stuck", 1);
  SetEvent(stuck.Get());
  static char payload[1 << 20];  // far more than the pipe holds
  DWORD written = 0;
  WriteFile(writeEnd.Get(), payload, sizeof(payload), &written, nullptr);
  Say("written", written);
  Say("library", GetModuleHandleW(L"vthook.dll") != nullptr ? 1 : 0);
  Say("patched", WritePatched() ? 1 : 0);
  writeEnd.Reset();  // the reader sees the end
  WaitForSingleObject(reader.Get(), kLimitMs);
  return kNormalExit;
}

int Hold(const wchar_t* eventName) {
  const dw::ScopedHandle finish(OpenEventW(SYNCHRONIZE, FALSE, eventName));
  if (!finish) return kBadArguments;
  return WaitForSingleObject(finish.Get(), kLimitMs * 2) == WAIT_OBJECT_0 ? kNormalExit : kBadArguments;
}

int Spawn(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH * 2];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
  const std::wstring program = argv[2];
  if (length == 0 || length >= MAX_PATH * 2 || program.find_first_of(L"\\/:") != std::wstring::npos) {
    return kBadArguments;
  }
  std::wstring folder(self);
  folder.resize(folder.find_last_of(L'\\') + 1);
  std::wstring commandLine = L"\"" + folder + program + L"\"";
  for (int i = 3; i < argc; ++i) commandLine += L" " + std::wstring(argv[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION information{};
  const ULONGLONG began = GetTickCount64();
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &information)) {
    return kBadArguments;
  }
  const dw::ScopedHandle process(information.hProcess);
  const dw::ScopedHandle thread(information.hThread);
  Say("child", information.dwProcessId);
  DWORD code = STILL_ACTIVE;
  if (WaitForSingleObject(process.Get(), kLimitMs) == WAIT_OBJECT_0) GetExitCodeProcess(process.Get(), &code);
  Say("childexit", code);
  Say("childms", static_cast<long long>(GetTickCount64() - began));
  return kNormalExit;
}


// --- recycle ---

bool WriteText(HANDLE file, const char* text, DWORD& error) {
  DWORD written = 0;
  const bool ok = WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr) != FALSE;
  error = ok ? 0 : GetLastError();
  return ok;
}

// The events of one exchange with the test, opened before any handle value is freed: a handle
// opened afterwards would take the freed value itself.
struct Exchange {
  dw::ScopedHandle signal;
  dw::ScopedHandle await;
  Exchange(const std::wstring& sync, const wchar_t* signalName, const wchar_t* awaitName)
      : signal(OpenEventW(EVENT_MODIFY_STATE, FALSE, (sync + signalName).c_str())),
        await(OpenEventW(SYNCHRONIZE, FALSE, (sync + awaitName).c_str())) {}
  bool Run() const {
    return signal && await && SetEvent(signal.Get()) && WaitForSingleObject(await.Get(), kLimitMs) == WAIT_OBJECT_0;
  }
};

DWORD ParentId() {
  const dw::ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) return entry.th32ParentProcessID;
  }
  return 0;
}

// Whether `handle` names the file whose name ends in `tail` (lower case).
bool Names(HANDLE handle, const std::wstring& tail) {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD length = GetFinalPathNameByHandleW(handle, path, MAX_PATH * 2, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= MAX_PATH * 2) {
    Say("unnamed", GetLastError());
    return false;
  }
  std::wstring text(path, length);
  CharLowerBuffW(text.data(), length);
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int Recycle(const std::wstring& ending, const std::wstring& reuse, const std::wstring& product,
            const std::wstring& sync) {
  wchar_t temp[MAX_PATH] = {};
  if (GetTempPathW(MAX_PATH, temp) == 0) return kBadArguments;
  const std::wstring plain = std::wstring(temp) + sync + L".txt";
  std::wstring productTail = product.substr(product.find_last_of(L'\\') + 1);
  CharLowerBuffW(productTail.data(), static_cast<DWORD>(productTail.size()));
  // Kept open to the end: the values they hold are not free for the product file.
  std::vector<dw::ScopedHandle> kept;
  dw::ScopedHandle earlier;  // the product file, opened before the value is freed ("dup")
  if (reuse == L"dup") {
    earlier.Reset(CreateFileW(product.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
    if (!earlier) return kBadArguments;
  }
  const Exchange endingExchange(sync, L"_end", L"_ended");
  const Exchange placing(sync, L"_place", L"_placed");
  HANDLE value = CreateFileW(plain.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (value == INVALID_HANDLE_VALUE) return kBadArguments;
  {
    std::ofstream((std::wstring(temp) + sync + L".handle").c_str()) << reinterpret_cast<uintptr_t>(value);
  }
  DWORD error = 0;
  WriteText(value, "outside", error);  // the library now knows this handle as unprotected
  Say("outside", error);

  if (ending == L"close") {
    CloseHandle(value);
  } else if (ending == L"dupclose" || ending == L"dupaway") {
    // Closed as the source of a copy: with no copy at all, or with the copy in another process
    // (this program's parent). A copy into this very process may keep the value itself.
    const dw::ScopedHandle parent(ending == L"dupaway" ? OpenProcess(PROCESS_DUP_HANDLE, FALSE, ParentId()) : nullptr);
    HANDLE copy = nullptr;
    if ((ending == L"dupaway" && !parent) ||
        !DuplicateHandle(GetCurrentProcess(), value, parent.Get(), parent ? &copy : nullptr, 0, FALSE,
                         DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE)) {
      if (ending == L"dupaway") return kBadArguments;  // without a target the result says nothing
    }
  } else if (ending != L"outside" || !endingExchange.Run()) {
    return kBadArguments;
  }

  DWORD flags = 0;
  Say("freed", GetHandleInformation(value, &flags) ? 0 : 1);
  bool reused = false;
  if (reuse == L"outside") {
    if (!placing.Run()) return kBadArguments;
    reused = Names(value, productTail);
  } else {
    // The system hands out the freed value again after the ones still held; bounded.
    for (int attempt = 0; attempt < 256 && !reused; ++attempt) {
      HANDLE got = nullptr;
      if (reuse == L"open") {
        got = CreateFileW(product.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          0, nullptr);
        if (got == INVALID_HANDLE_VALUE) return kBadArguments;
      } else if (!DuplicateHandle(GetCurrentProcess(), earlier.Get(), GetCurrentProcess(), &got, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS)) {
        return kBadArguments;
      }
      reused = got == value;
      if (!reused) kept.emplace_back(got);
    }
    Say("attempts", static_cast<long long>(kept.size()));
    reused = reused && Names(value, productTail);
  }
  Say("reused", reused ? 1 : 0);
  WriteText(value, "recycled", error);
  Say("recycled", error);
  CloseHandle(value);
  DeleteFileW(plain.c_str());
  return kNormalExit;
}

// --- askloop ---

using NtQueryInformationThreadFn = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
constexpr ULONG kThreadStartAddress = 9;  // ThreadQuerySetWin32StartAddress
constexpr size_t kPrologue = 16;

const unsigned char* SetValueFunction() {
  return reinterpret_cast<const unsigned char*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetValueKey"));
}

// The library's own thread, which stays as its unload agent: the one that began in its code.
dw::ScopedHandle AgentThread(HMODULE library) {
  const auto query = Export<NtQueryInformationThreadFn>(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread");
  const dw::ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (query == nullptr || !snapshot || snapshot.Get() == INVALID_HANDLE_VALUE) return {};
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot.Get(), &entry); more; more = Thread32Next(snapshot.Get(), &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == GetCurrentThreadId()) continue;
    dw::ScopedHandle thread(OpenThread(THREAD_QUERY_INFORMATION | THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID));
    void* start = nullptr;
    if (!thread || query(thread.Get(), kThreadStartAddress, &start, sizeof(start), nullptr) < 0) continue;
    HMODULE owner = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<const wchar_t*>(start), &owner) &&
        owner == library) {
      return thread;
    }
  }
  return {};
}

int AskLoop(const std::wstring& sync, const unsigned char (&pristine)[kPrologue]) {
  constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  constexpr wchar_t kValue[] = L"DialWard ask loop";
  const auto patched = [&] { return std::memcmp(SetValueFunction(), pristine, kPrologue) != 0; };
  const dw::ScopedHandle looping(OpenEventW(EVENT_MODIFY_STATE, FALSE, (sync + L"_looping").c_str()));
  const dw::ScopedHandle stopping(OpenEventW(SYNCHRONIZE, FALSE, (sync + L"_stopping").c_str()));
  if (!looping || !stopping || !patched()) return kBadArguments;
  // Held as a busy process may hold it: the library then stays, hooks and all, for a while after
  // interception began to stop.
  const dw::ScopedHandle agent = AgentThread(GetModuleHandleW(L"vthook.dll"));
  const bool held = agent && SuspendThread(agent.Get()) != static_cast<DWORD>(-1);
  Say("held", held ? 1 : 0);
  if (!held) return kBadArguments;
  bool holding = true;
  long long host = 0, unasked = 0, free = 0, odd = 0, hostStopping = 0;
  ULONGLONG stopSeen = 0;
  int afterGone = 0;
  const ULONGLONG deadline = GetTickCount64() + kLimitMs;
  wchar_t data[] = L"x";
  while (GetTickCount64() < deadline && afterGone < 3) {
    const bool stoppingNow = WaitForSingleObject(stopping.Get(), 0) == WAIT_OBJECT_0;
    if (stoppingNow && stopSeen == 0) stopSeen = GetTickCount64();
    if (holding && stopSeen != 0 && GetTickCount64() - stopSeen >= 1500) {
      ResumeThread(agent.Get());
      holding = false;
    }
    const bool before = patched();
    const LONG result = RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, kValue, REG_SZ, data, sizeof(data));
    const bool after = patched();
    if (result == ERROR_ACCESS_DENIED) {
      ++host;
      if (stoppingNow) ++hostStopping;
    } else if (result == ERROR_SUCCESS) {
      ++(before && after ? unasked : free);
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kValue);
    } else {
      ++odd;
    }
    SetEvent(looping.Get());
    if (!holding && !patched() && GetModuleHandleW(L"vthook.dll") == nullptr) ++afterGone;
  }
  if (holding) ResumeThread(agent.Get());
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kValue);
  Say("host", host);
  Say("unasked", unasked);
  Say("free", free);
  Say("odd", odd);
  Say("hoststopping", hostStopping);
  return kNormalExit;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Say("pid", GetCurrentProcessId());
  if (argc < 3) return kBadArguments;
  const std::wstring mode = argv[1];
  // A spawning parent always waits for its own hooks: the "now" among its options is its child's.
  const bool now = mode != L"spawn" && HasOption(argc, argv, L"now");
  std::optional<Sockets> sockets;
  if (mode == L"connect" || mode == L"listen") sockets.emplace();
  // The registry function as the system made it, before the library can have patched it.
  unsigned char pristine[kPrologue] = {};
  if (mode == L"askloop") {
    std::memcpy(pristine, SetValueFunction(), kPrologue);
    const dw::ScopedHandle read(OpenEventW(EVENT_MODIFY_STATE, FALSE, (std::wstring(argv[2]) + L"_pristine").c_str()));
    if (!read || !SetEvent(read.Get())) return kBadArguments;
  }
  if (!now && !dw::test::AwaitHookReady(GetCurrentProcessId(), kLimitMs)) return kNeverHooked;
  // "after=<event>": once hooked, waits for the named event before it acts.
  for (int i = 3; i < argc; ++i) {
    const std::wstring option = argv[i];
    if (option.rfind(L"after=", 0) != 0) continue;
    const dw::ScopedHandle go(OpenEventW(SYNCHRONIZE, FALSE, option.c_str() + 6));
    if (!go || WaitForSingleObject(go.Get(), kLimitMs) != WAIT_OBJECT_0) return kBadArguments;
  }
  if (mode == L"spawn") return argc >= 4 ? Spawn(argc, argv) : kBadArguments;
  if (mode == L"dial") return Dial(_wtoi(argv[2]), HasOption(argc, argv, L"timed"));
  if (mode == L"hold") return Hold(argv[2]);
  if (mode == L"stuck") return Stuck(argv[2]);
  if (mode == L"connect") return Connect(*sockets, _wtoi(argv[2]));
  if (mode == L"listen") return Listen(*sockets, _wtoi(argv[2]));
  if (mode == L"autostart") return Autostart(_wtoi(argv[2]));
  if (mode == L"recycle") return argc >= 6 ? Recycle(argv[2], argv[3], argv[4], argv[5]) : kBadArguments;
  if (mode == L"askloop") return AskLoop(argv[2], pristine);
  return kBadArguments;
}
