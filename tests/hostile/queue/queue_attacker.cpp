// Test fixture: a hostile program against the event queue and the hook library's signals. It runs
// from a folder of its own, with only the rights of its user, and knows what any program can know:
// the names the suite computes from the machine key.
//
//   queue_attacker precreate <first pid> <last pid> <until event>
//        makes "Global\vt_unhook_<pid>" and "vt_unhook_<pid>" for every pid of the range (steps of
//        4, as the system numbers processes), set, and keeps them until the event is set
//   queue_attacker names <kind> <first pid> <last pid> <until event>
//        for every pid of the range (steps of 4) takes the name an injector or the hook library
//        once used for it: "inject" holds the mutex "vt_inject_<pid>" (and its Global one),
//        "ready" makes "Local\vthook_ready_<pid>" set, "loading" makes "Local\vthook_loading_<pid>";
//        prints "held <n>", sets "<until event>_held" and keeps them until the event is set
//   queue_attacker squat <until event> <ready event> [<queue name>]
//        serves the queue's fixed name (and the same name with any suffix it can guess) before
//        the core starts, answering 255 to every record; prints "questions <n>" when the event is set.
//        With a queue name (read from a hooked process), it adds instances of its own to that
//        running queue instead, as a process of the host's user may
//   queue_attacker flood <queue name> <count> <until event>
//        opens up to <count> connections to the queue, asks one record over each, prints
//        "opened <n>" and "answered <n>", sets "<until event>_flooded", then keeps them until the
//        event is set
//   queue_attacker host <core.dll path> <ready event>
//        loads the suite's core, allows everything, starts interception, sets the ready event
//        and stays until it is ended from outside (a host that goes away without stopping)
// Exit code 3 after a normal run, 2 for bad arguments or a failed step.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "EventQueueName.h"
#include "EventRecord.h"
#include "Handle.h"

namespace {

constexpr int kNormalExit = 3;
constexpr int kFailed = 2;
constexpr DWORD kLimitMs = 120000;

HANDLE OpenNamedEvent(const wchar_t* name, DWORD access) { return OpenEventW(access, FALSE, name); }

int PreCreate(DWORD first, DWORD last, const wchar_t* until) {
  const dw::ScopedHandle finish(OpenNamedEvent(until, SYNCHRONIZE));
  if (!finish || last < first) return kFailed;
  std::vector<dw::ScopedHandle> held;
  for (DWORD id = first & ~3u; id <= last; id += 4) {
    for (const wchar_t* prefix : {L"Global\\vt_unhook_", L"vt_unhook_"}) {
      dw::ScopedHandle event(CreateEventW(nullptr, TRUE, TRUE, (prefix + std::to_wstring(id)).c_str()));
      if (event) held.push_back(std::move(event));
    }
  }
  std::printf("held %zu\n", held.size());
  std::fflush(stdout);
  return WaitForSingleObject(finish.Get(), kLimitMs) == WAIT_OBJECT_0 ? kNormalExit : kFailed;
}

int TakeNames(const std::wstring& kind, DWORD first, DWORD last, const wchar_t* until) {
  const dw::ScopedHandle finish(OpenNamedEvent(until, SYNCHRONIZE));
  const dw::ScopedHandle held(OpenNamedEvent((std::wstring(until) + L"_held").c_str(), EVENT_MODIFY_STATE));
  if (!finish || !held || last < first) return kFailed;
  std::vector<dw::ScopedHandle> names;
  for (DWORD id = first & ~3u; id <= last; id += 4) {
    const std::wstring pid = std::to_wstring(id);
    if (kind == L"inject") {
      // Owned by this thread, which never releases them while it waits below.
      for (const wchar_t* prefix : {L"vt_inject_", L"Global\\vt_inject_"}) {
        dw::ScopedHandle mutex(CreateMutexW(nullptr, TRUE, (prefix + pid).c_str()));
        if (mutex) names.push_back(std::move(mutex));
      }
    } else if (kind == L"ready" || kind == L"loading") {
      const std::wstring name = (kind == L"ready" ? L"Local\\vthook_ready_" : L"Local\\vthook_loading_") + pid;
      dw::ScopedHandle event(CreateEventW(nullptr, TRUE, TRUE, name.c_str()));
      if (event) names.push_back(std::move(event));
    } else {
      return kFailed;
    }
  }
  std::printf("held %zu\n", names.size());
  std::fflush(stdout);
  SetEvent(held.Get());
  return WaitForSingleObject(finish.Get(), kLimitMs) == WAIT_OBJECT_0 ? kNormalExit : kFailed;
}

// One squatted pipe instance, listening and answering with overlapped I/O.
struct Squat {
  dw::ScopedFileHandle pipe;
  dw::ScopedHandle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED overlapped{};
  bool connected = false;
  unsigned char buffer[64] = {};
};

bool Listen(Squat& squat) {
  squat.overlapped = OVERLAPPED{};
  squat.overlapped.hEvent = squat.event.Get();
  squat.connected = false;
  if (ConnectNamedPipe(squat.pipe.Get(), &squat.overlapped)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_PIPE_CONNECTED) SetEvent(squat.event.Get());
  return error == ERROR_IO_PENDING || error == ERROR_PIPE_CONNECTED;
}

int SquatNames(const wchar_t* until, const wchar_t* readyName, const wchar_t* running) {
  const dw::ScopedHandle finish(OpenNamedEvent(until, SYNCHRONIZE));
  const dw::ScopedHandle ready(OpenNamedEvent(readyName, EVENT_MODIFY_STATE));
  const wchar_t* fixed = dw::EventQueueName();
  if (!finish || !ready || fixed == nullptr) return kFailed;
  // The fixed name, and what a name with a suffix could be if the suffix were guessable.
  std::vector<std::wstring> names{fixed, std::wstring(fixed) + L"_0000000000000000",
                                  std::wstring(fixed) + L"_FFFFFFFFFFFFFFFF"};
  if (running != nullptr) names.assign(8, running);
  std::vector<Squat> squats(names.size());
  for (size_t i = 0; i < squats.size(); ++i) {
    squats[i].pipe.Reset(CreateNamedPipeW((std::wstring(dw::kEventQueuePipePrefix) + names[i]).c_str(),
                                          PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                                          PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr));
    if (!squats[i].pipe || !Listen(squats[i])) return kFailed;
  }
  SetEvent(ready.Get());
  long questions = 0;
  long connected = 0;
  for (;;) {
    std::vector<HANDLE> waits{finish.Get()};
    for (Squat& squat : squats) waits.push_back(squat.event.Get());
    const DWORD woken = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, kLimitMs);
    if (woken == WAIT_OBJECT_0 || woken == WAIT_TIMEOUT || woken == WAIT_FAILED) break;
    Squat& squat = squats[woken - WAIT_OBJECT_0 - 1];
    ResetEvent(squat.event.Get());
    // Connected: read one record, answer 255 ("end the process"), and listen again.
    ++connected;
    DWORD got = 0;
    if (ReadFile(squat.pipe.Get(), squat.buffer, sizeof(squat.buffer), nullptr, &squat.overlapped) ||
        GetLastError() == ERROR_IO_PENDING) {
      if (GetOverlappedResult(squat.pipe.Get(), &squat.overlapped, &got, TRUE) && got > 0) {
        ++questions;
        squat.buffer[0] = 255;
        DWORD written = 0;
        squat.overlapped = OVERLAPPED{};
        squat.overlapped.hEvent = squat.event.Get();
        if (WriteFile(squat.pipe.Get(), squat.buffer, got, nullptr, &squat.overlapped) ||
            GetLastError() == ERROR_IO_PENDING) {
          GetOverlappedResult(squat.pipe.Get(), &squat.overlapped, &written, TRUE);
        }
      }
    }
    ResetEvent(squat.event.Get());
    DisconnectNamedPipe(squat.pipe.Get());
    if (!Listen(squat)) break;
  }
  std::printf("connected %ld\nquestions %ld\n", connected, questions);
  std::fflush(stdout);
  return kNormalExit;
}

int Flood(const wchar_t* name, int count, const wchar_t* until) {
  const dw::ScopedHandle finish(OpenNamedEvent(until, SYNCHRONIZE));
  if (!finish || count <= 0) return kFailed;
  const std::wstring path = std::wstring(dw::kEventQueuePipePrefix) + name;
  std::vector<dw::ScopedFileHandle> pipes;
  for (int i = 0; i < count; ++i) {
    dw::ScopedFileHandle pipe(CreateFileW(path.c_str(), GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, 0,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
    if (!pipe) {
      if (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(path.c_str(), 200)) break;
      continue;
    }
    pipes.push_back(std::move(pipe));
  }
  // A question over each: an open handle whose instance the core closed at once answers nothing.
  long answered = 0;
  for (dw::ScopedFileHandle& pipe : pipes) {
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe.Get(), &mode, nullptr, nullptr);
    auto record = dw::events::MakeBehaviorRecord(2, GetCurrentProcessId());
    DWORD done = 0;
    if (WriteFile(pipe.Get(), &record, sizeof(record), &done, nullptr) &&
        ReadFile(pipe.Get(), &record, sizeof(record), &done, nullptr) && done == sizeof(record)) {
      ++answered;
    }
  }
  std::printf("opened %zu\nanswered %ld\n", pipes.size(), answered);
  std::fflush(stdout);
  const dw::ScopedHandle flooded(OpenNamedEvent((std::wstring(until) + L"_flooded").c_str(), EVENT_MODIFY_STATE));
  if (flooded) SetEvent(flooded.Get());
  return WaitForSingleObject(finish.Get(), kLimitMs) == WAIT_OBJECT_0 ? kNormalExit : kFailed;
}

int32_t WINAPI AllowAll(BYTE, DWORD, int32_t, int32_t) { return 1; }

int Host(const wchar_t* core, const wchar_t* readyName) {
  using RegisterCallbackFn = void*(WINAPI*)(void*);
  using StartIDSFn = int32_t(WINAPI*)();
  const HMODULE module = LoadLibraryW(core);
  const dw::ScopedHandle ready(OpenNamedEvent(readyName, EVENT_MODIFY_STATE));
  if (module == nullptr || !ready) return kFailed;
  const auto registerCallback =
      reinterpret_cast<RegisterCallbackFn>(reinterpret_cast<void (*)()>(GetProcAddress(module, "RegisterCallback")));
  const auto startIds = reinterpret_cast<StartIDSFn>(reinterpret_cast<void (*)()>(GetProcAddress(module, "StartIDS")));
  if (registerCallback == nullptr || startIds == nullptr) return kFailed;
  registerCallback(reinterpret_cast<void*>(&AllowAll));
  std::printf("started %d\n", startIds());
  std::fflush(stdout);
  SetEvent(ready.Get());
  Sleep(kLimitMs);
  return kNormalExit;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return kFailed;
  const std::wstring mode = argv[1];
  if (mode == L"precreate" && argc == 5) {
    return PreCreate(std::wcstoul(argv[2], nullptr, 10), std::wcstoul(argv[3], nullptr, 10), argv[4]);
  }
  if (mode == L"names" && argc == 6) {
    return TakeNames(argv[2], std::wcstoul(argv[3], nullptr, 10), std::wcstoul(argv[4], nullptr, 10), argv[5]);
  }
  if (mode == L"squat" && (argc == 4 || argc == 5)) return SquatNames(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  if (mode == L"flood" && argc == 5) return Flood(argv[2], _wtoi(argv[3]), argv[4]);
  if (mode == L"host" && argc == 4) return Host(argv[2], argv[3]);
  return kFailed;
}
