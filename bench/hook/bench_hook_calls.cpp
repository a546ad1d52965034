// Benchmark: hooked calls that pass, against the same calls before vthook.dll is loaded, in one run.
//
// This process serves the event queue itself and hands it to the library it loads, as an injector
// would: a question of the host's own process keeps the answer it was sent with (allowed), so every
// event is allowed and cached at its first occurrence. (Without a queue a dial is denied and never
// cached, and every call would ask again.) What is measured is the steady state of a process whose
// events have been allowed: for RasDialW the cached dial, whose goal is a few nanoseconds over the
// plain call.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "CoreExports.h"
#include "Handle.h"
#include "Interception.h"
#include "RemoteLibrary.h"

namespace {

using RasDialWFn = DWORD(WINAPI*)(void*, const wchar_t*, void*, DWORD, void*, void*);

constexpr int kRounds = 3;
constexpr int kDialCalls = 2'000'000;
constexpr int kWrites = 5'000;
constexpr DWORD kWriteSize = 4096;

// Median over rounds of the nanoseconds per call.
template <typename Body>
double MedianNanoseconds(int calls, Body body) {
  std::vector<double> rounds;
  for (int r = 0; r < kRounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) body();
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    rounds.push_back(spent.count() / calls);
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

void PrintLine(const char* what, double baseline, double measured) {
  std::printf("%-58s baseline %10.1f ns  measured %10.1f ns  difference %+8.1f ns  ratio %.2f\n", what, baseline,
              measured, measured - baseline, measured / baseline);
}

constexpr DWORD kDialDenied = 635;

int32_t WINAPI AllowAtOnce(BYTE, DWORD, int32_t, int32_t) { return 1; }

// Loads the library, hands it this process's queue and an unhook event (which nobody sets), as an
// injector does, and waits until its hooks are active.
bool LoadHooked(const std::wstring& queue) {
  static dw::ScopedHandle unhook(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HMODULE library = LoadLibraryW(L"vthook.dll");
  dw::inject::Handover handover;
  handover.unhook = unhook.Get();
  handover.hostProcessId = GetCurrentProcessId();
  handover.queueName = queue.c_str();
  if (library == nullptr || !unhook || !dw::inject::HandOver(GetCurrentProcess(), library, handover)) return false;
  // The library's ready event has no name: its handle is in the library's injector data.
  const dw::ScopedHandle ready = dw::inject::ReadyEventOf(GetCurrentProcess(), library);
  return ready && WaitForSingleObject(ready.Get(), 60000) == WAIT_OBJECT_0;
}

}  // namespace

int wmain() {
  const HMODULE ras = LoadLibraryW(L"rasapi32.dll");
  const auto rasDial =
      ras == nullptr ? nullptr
                     : reinterpret_cast<RasDialWFn>(reinterpret_cast<void (*)()>(GetProcAddress(ras, "RasDialW")));
  if (rasDial == nullptr) return 1;
  auto dial = [&] {
    void* connection = nullptr;
    return rasDial(nullptr, nullptr, nullptr, 0, nullptr, &connection);
  };

  wchar_t folder[MAX_PATH];
  if (GetTempPathW(MAX_PATH, folder) == 0) return 1;
  const std::wstring path = std::wstring(folder) + L"bench_hook_write.bin";
  const dw::ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                              FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!file) return 1;
  std::vector<char> block(kWriteSize, 'x');
  auto write = [&] {
    DWORD written = 0;
    SetFilePointer(file.Get(), 0, nullptr, FILE_BEGIN);
    WriteFile(file.Get(), block.data(), kWriteSize, &written, nullptr);
  };

  const double dialBaseline = MedianNanoseconds(kDialCalls, dial);
  const double writeBaseline = MedianNanoseconds(kWrites, write);

  RegisterCallback(&AllowAtOnce);
  if (!dw::core::StartQueue() || !LoadHooked(dw::core::QueueName())) {
    std::printf("the hook library could not be started with this process's queue\n");
    return 1;
  }
  // The first call asks and fills the cache; a denied one would leave every later call asking.
  if (dial() == kDialDenied) {
    std::printf("the first dial was denied: the cached dial cannot be measured\n");
    return 1;
  }
  const double dialHooked = MedianNanoseconds(kDialCalls, dial);
  const double writeHooked = MedianNanoseconds(kWrites, write);

  PrintLine("RasDialW, event allowed already (hooked vs unhooked)", dialBaseline, dialHooked);
  PrintLine("4 KiB WriteFile outside protected places (hooked vs unhooked)", writeBaseline, writeHooked);
  return 0;
}
