// Test fixture: a program that loads vthook.dll itself and then makes the hooked calls it is told to.
//
//   hookdll_probe.exe <scenario> [argument]
//
// Prints "pid <id>" first, then one line per call: what was called, its result and last error.
// Ends with exit code 3 after a normal run (0 is what an ended-by-answer process shows).
//   dial <n>                 RasDialW n times
//   connect <0|1>            connect to 127.0.0.1:25 twice; 1 shows a visible window first
//   window <class>           (no hook library) shows a window of that class until it is closed
//   message <class> <msg> [send|postw|posta]
//                            SendMessageW (or PostMessageW, PostMessageA) of msg to the window of
//                            that class
//   listen <n>               listen() on a fresh socket n times
//   input <kind> <n>         synthesized input n times: sendinput, keybd or mouse
//   capi <n>                 CAPI_PUT_MESSAGE n times (from Wine's capi2032.dll)
//   tray                     connect to 127.0.0.1:25 while showing a tray icon (hidden window), then
//                            after deleting it; reports each Shell_NotifyIconW result and connect
//   wpm                      WriteProcessMemory into this process
//   open <pid>               OpenProcess with query rights, then with terminate rights
//   regset <value>           sets <value> under the user's Run key
//   hosts                    writes the hosts file's own bytes back over it
//   service                  CreateServiceW
//   remove <file>            marks <file> for deletion through its handle
//   unknownprologue          before the library loads, makes keybd_event begin with an instruction
//                            no decoder knows; reports whether its bytes stayed as they were
//                            ("untouched") and whether the library named it in the debugger output
//                            ("traced")
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "Handle.h"
#include "ProbeSupport.h"

namespace {

using probe::kNormalExit;
using probe::LoadHookLibrary;
using probe::Report;

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND ShowWindowOfClass(const wchar_t* className) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &WindowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = className;
  RegisterClassW(&windowClass);
  const HWND window = CreateWindowExW(0, className, L"probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  // The start-up information may hide the first show; the second one counts.
  ShowWindow(window, SW_SHOW);
  ShowWindow(window, SW_SHOW);
  return window;
}

int Dial(int times) {
  using RasDialWFn = DWORD(WINAPI*)(void*, const wchar_t*, void*, DWORD, void*, void*);
  const HMODULE ras = LoadLibraryW(L"rasapi32.dll");
  const auto rasDial = reinterpret_cast<RasDialWFn>(reinterpret_cast<void (*)()>(GetProcAddress(ras, "RasDialW")));
  if (rasDial == nullptr) return 2;
  for (int i = 0; i < times; ++i) {
    void* connection = nullptr;
    Report("dial", rasDial(nullptr, nullptr, nullptr, 0, nullptr, &connection), 0);
  }
  return kNormalExit;
}

int Connect(bool withWindow) {
  if (withWindow && !IsWindowVisible(ShowWindowOfClass(L"DwProbeConnectWindow"))) return 2;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 2;
  for (int i = 0; i < 2; ++i) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(25);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Report("connect", connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    closesocket(s);
  }
  return kNormalExit;
}

int RunWindow(const wchar_t* className) {
  if (ShowWindowOfClass(className) == nullptr) return 2;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return kNormalExit;
}

int Message(const wchar_t* className, UINT message, const std::wstring& how) {
  const HWND window = FindWindowW(className, nullptr);
  if (window == nullptr) return 2;
  SetLastError(0);
  LRESULT result = 0;
  if (how == L"postw") {
    result = PostMessageW(window, message, 0, 0);
  } else if (how == L"posta") {
    result = PostMessageA(window, message, 0, 0);
  } else {
    result = SendMessageW(window, message, 0, 0);
  }
  Report("message", result, GetLastError());
  return kNormalExit;
}

int Listen(int times) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 2;
  for (int i = 0; i < times; ++i) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // port 0: any free one
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return 2;
    Report("listen", listen(s, 1), 0);
    closesocket(s);
  }
  return kNormalExit;
}

// Input that changes nothing a test run could notice: no movement, and the release of a key that
// no keyboard has.
int Input(const std::wstring& kind, int times) {
  for (int i = 0; i < times; ++i) {
    SetLastError(0);
    if (kind == L"sendinput") {
      INPUT input{};
      input.type = INPUT_MOUSE;
      input.mi.dwFlags = MOUSEEVENTF_MOVE;
      const UINT sent = SendInput(1, &input, sizeof(input));
      Report("input", sent, GetLastError());
    } else if (kind == L"keybd") {
      keybd_event(VK_F24, 0, KEYEVENTF_KEYUP, 0);
      Report("input", 0, GetLastError());
    } else if (kind == L"mouse") {
      mouse_event(MOUSEEVENTF_MOVE, 0, 0, 0, 0);
      Report("input", 0, GetLastError());
    } else {
      return 2;
    }
  }
  return kNormalExit;
}

int Capi(int times) {
  using CapiPutMessageFn = DWORD(WINAPI*)(DWORD, void*);
  const auto put = reinterpret_cast<CapiPutMessageFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(LoadLibraryW(L"capi2032.dll"), "CAPI_PUT_MESSAGE")));
  if (put == nullptr) return 2;
  // A CAPI message begins with its 16-bit total length; this one is a bare header.
  unsigned char message[8] = {8, 0};
  for (int i = 0; i < times; ++i) Report("capi", put(1, message), 0);
  return kNormalExit;
}

int ConnectOnce() {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(25);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  WSASetLastError(0);
  const int result = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  Report("connect", result, static_cast<DWORD>(WSAGetLastError()));
  closesocket(s);
  return result;
}

int Tray() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 2;
  // The icon needs a window to report to; it stays hidden, so only the icon makes the process seen.
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"DwProbeTrayOwner";
  RegisterClassW(&windowClass);
  const HWND owner = CreateWindowExW(0, windowClass.lpszClassName, L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                                     nullptr, nullptr, windowClass.hInstance, nullptr);
  if (owner == nullptr || IsWindowVisible(owner)) return 2;
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof(icon);
  icon.hWnd = owner;
  icon.uID = 1;
  icon.uFlags = NIF_ICON | NIF_TIP;
  icon.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  wcscpy_s(icon.szTip, L"probe");
  Report("tray-add", Shell_NotifyIconW(NIM_ADD, &icon), GetLastError());
  ConnectOnce();
  Report("tray-delete", Shell_NotifyIconW(NIM_DELETE, &icon), GetLastError());
  ConnectOnce();
  DestroyWindow(owner);
  return kNormalExit;
}

int WriteOwnMemory() {
  static volatile int target = 0;
  const int value = 7;
  SIZE_T written = 0;
  const BOOL ok = WriteProcessMemory(GetCurrentProcess(), const_cast<int*>(&target), &value, sizeof(value), &written);
  Report("wpm", ok && target == 7, GetLastError());
  return kNormalExit;
}

int Open(DWORD processId) {
  const dw::ScopedHandle query(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
  Report("open-query", query.Valid(), GetLastError());
  SetLastError(0);
  const dw::ScopedHandle terminate(OpenProcess(PROCESS_TERMINATE, FALSE, processId));
  Report("open-terminate", terminate.Valid(), GetLastError());
  return kNormalExit;
}

int SetRunValue(const wchar_t* value) {
  dw::ScopedKey key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
                      KEY_SET_VALUE, nullptr, key.Receive(), nullptr) != ERROR_SUCCESS) {
    return 2;
  }
  const wchar_t data[] = L"probe.exe";
  Report("regset", RegSetValueExW(key.Get(), value, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), sizeof(data)), 0);
  return kNormalExit;
}

int RewriteHosts() {
  wchar_t hosts[MAX_PATH];
  if (GetSystemDirectoryW(hosts, MAX_PATH) == 0) return 2;
  wcscat_s(hosts, L"\\drivers\\etc\\hosts");
  const dw::ScopedFileHandle file(
      CreateFileW(hosts, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return 2;
  std::vector<char> bytes(1 << 16);
  DWORD got = 0;
  if (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) return 2;
  SetFilePointer(file.Get(), 0, nullptr, FILE_BEGIN);
  DWORD written = 0;
  SetLastError(0);
  const BOOL ok = WriteFile(file.Get(), bytes.data(), got, &written, nullptr);
  Report("hosts", ok, GetLastError());
  return kNormalExit;
}

int CreateService() {
  const dw::ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (!manager) return 2;
  SetLastError(0);
  const dw::ScopedServiceHandle service(CreateServiceW(manager.Get(), L"DwProbeService", L"DwProbeService",
                                                       SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                                       SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                                       L"C:\\windows\\notepad.exe", nullptr, nullptr, nullptr, nullptr,
                                                       nullptr));
  Report("service", service.Valid(), GetLastError());
  if (service) DeleteService(service.Get());
  return kNormalExit;
}

int Remove(const wchar_t* path) {
  const dw::ScopedFileHandle file(
      CreateFileW(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return 2;
  FILE_DISPOSITION_INFO disposition{TRUE};
  SetLastError(0);
  const BOOL ok = SetFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition, sizeof(disposition));
  Report("remove", ok, GetLastError());
  return kNormalExit;
}

// Whether the process has the hook library among its modules.
bool HasHookLibrary(HANDLE process) {
  HMODULE modules[256];
  DWORD needed = 0;
  if (!EnumProcessModules(process, modules, sizeof(modules), &needed)) return false;
  for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 256; ++i) {
    wchar_t name[MAX_PATH] = {};
    if (GetModuleBaseNameW(process, modules[i], name, MAX_PATH) != 0 && _wcsicmp(name, L"vthook.dll") == 0) return true;
  }
  return false;
}

// Starts "cmd.exe /c exit 7" and reports how long CreateProcess took and, once the child ended,
// its exit code and how long it ran from the call on, in milliseconds. A child asked for suspended
// is reported with whether it has the library before it is resumed.
int Spawn(bool suspended) {
  wchar_t command[] = L"cmd.exe /c exit 7";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child{};
  const ULONGLONG begin = GetTickCount64();
  const BOOL created = CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, suspended ? CREATE_SUSPENDED : 0,
                                     nullptr, nullptr, &startup, &child);
  Report("created", created, static_cast<DWORD>(GetTickCount64() - begin));
  if (!created) return 2;
  const dw::ScopedHandle process(child.hProcess);
  const dw::ScopedHandle thread(child.hThread);
  if (suspended) {
    Report("loaded", HasHookLibrary(process.Get()), 0);
    ResumeThread(thread.Get());
  }
  WaitForSingleObject(process.Get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.Get(), &code);
  Report("child", code, static_cast<DWORD>(GetTickCount64() - begin));
  return kNormalExit;
}

// Loads the library from `library` (a copy the test made), moves that file away so that no child
// can load it any more, and spawns the child.
int OrphanChild(const wchar_t* library) {
  if (!probe::LoadHookLibrary(library)) return 2;
  if (!MoveFileW(library, (std::wstring(library) + L".gone").c_str())) return 2;
  return Spawn(false);
}

}  // namespace

// Collects what the process writes with OutputDebugString while no debugger is attached, by serving
// the system's shared debug-output buffer the way a debug monitor does.
class DebugOutputCapture {
 public:
  DebugOutputCapture() {
    InitializeCriticalSection(&lock_);
    mapping_.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferSize, L"DBWIN_BUFFER"));
    bufferReady_.Reset(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY"));
    dataReady_.Reset(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY"));
    stop_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    view_ = mapping_ ? MapViewOfFile(mapping_.Get(), FILE_MAP_READ, 0, 0, kBufferSize) : nullptr;
    if (view_ != nullptr && bufferReady_ && dataReady_ && stop_) {
      reader_.Reset(CreateThread(nullptr, 0, &DebugOutputCapture::Read, this, 0, nullptr));
      SetEvent(bufferReady_.Get());
    }
  }
  ~DebugOutputCapture() {
    if (reader_) {
      SetEvent(stop_.Get());
      WaitForSingleObject(reader_.Get(), INFINITE);
    }
    if (view_ != nullptr) UnmapViewOfFile(view_);
    DeleteCriticalSection(&lock_);
  }
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

  bool Saw(const std::string& text) {
    EnterCriticalSection(&lock_);
    const bool seen = text_.find(text) != std::string::npos;
    LeaveCriticalSection(&lock_);
    return seen;
  }

 private:
  static constexpr DWORD kBufferSize = 4096;  // a process id, then the text

  static DWORD WINAPI Read(void* self) {
    auto* capture = static_cast<DebugOutputCapture*>(self);
    const HANDLE waits[] = {capture->stop_.Get(), capture->dataReady_.Get()};
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      const char* text = static_cast<const char*>(capture->view_) + sizeof(DWORD);
      EnterCriticalSection(&capture->lock_);
      capture->text_.append(text, strnlen(text, kBufferSize - sizeof(DWORD)));
      LeaveCriticalSection(&capture->lock_);
      SetEvent(capture->bufferReady_.Get());
    }
    return 0;
  }

  CRITICAL_SECTION lock_;
  std::string text_;
  dw::ScopedHandle mapping_, bufferReady_, dataReady_, stop_, reader_;
  void* view_ = nullptr;
};

int UnknownPrologue() {
  auto* target = reinterpret_cast<unsigned char*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "keybd_event"));
  DWORD protection = 0;
  if (target == nullptr || !VirtualProtect(target, 2, PAGE_EXECUTE_READWRITE, &protection)) return 2;
  target[0] = 0x0F;  // 0F FF: an opcode no processor defines
  target[1] = 0xFF;
  VirtualProtect(target, 2, protection, &protection);
  FlushInstructionCache(GetCurrentProcess(), target, 2);
  DebugOutputCapture capture;
  if (!LoadHookLibrary()) return 2;
  Report("untouched", target[0] == 0x0F && target[1] == 0xFF ? 1 : 0, 0);
  Report("traced", capture.Saw("vthook: keybd_event left unhooked") ? 1 : 0, 0);
  return kNormalExit;
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring scenario = argv[1];
  const wchar_t* argument = argc > 2 ? argv[2] : L"";
  if (scenario == L"window") return RunWindow(argument);

  std::printf("pid %lu\n", GetCurrentProcessId());
  std::fflush(stdout);
  if (scenario == L"orphan") return OrphanChild(argument);
  if (scenario == L"unknownprologue") return UnknownPrologue();
  if (!LoadHookLibrary()) return 2;
  if (scenario == L"dial") return Dial(_wtoi(argument));
  if (scenario == L"connect") return Connect(_wtoi(argument) != 0);
  if (scenario == L"message" && argc > 3) {
    return Message(argument, static_cast<UINT>(wcstoul(argv[3], nullptr, 0)), argc > 4 ? argv[4] : L"send");
  }
  if (scenario == L"listen") return Listen(_wtoi(argument));
  if (scenario == L"input" && argc > 3) return Input(argument, _wtoi(argv[3]));
  if (scenario == L"capi") return Capi(_wtoi(argument));
  if (scenario == L"tray") return Tray();
  if (scenario == L"wpm") return WriteOwnMemory();
  if (scenario == L"open") return Open(wcstoul(argument, nullptr, 0));
  if (scenario == L"regset") return SetRunValue(argument);
  if (scenario == L"hosts") return RewriteHosts();
  if (scenario == L"service") return CreateService();
  if (scenario == L"remove") return Remove(argument);
  if (scenario == L"spawn") return Spawn(false);
  if (scenario == L"spawn-suspended") return Spawn(true);
  return 2;
}
