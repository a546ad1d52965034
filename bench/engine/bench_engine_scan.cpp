// Throughput of engine.dll's ScanDirectory over a tree of mixed files (programs, binary data,
// texts, large media-like files; about 330 MB), against reading every byte of the same files
// with ReadFile in the same run. Rounds alternate so that both meet the same cache state.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "Handle.h"
#include "MixedTree.h"

namespace {

using ScanDirectoryFn = int32_t(WINAPI*)(const wchar_t*);
using SetMessageHandlerFn = void(WINAPI*)(void*);

std::wstring ExeFolder() {
  std::wstring path(32768, L'\0');
  // Cuts the buffer to the length returned, so the search for the last backslash starts at the
  // real end of the path. The backslash is kept, and file names can be appended directly.
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

// Returns the bytes read below the folder, which must end in a backslash. The recursion shares one
// buffer, since its contents are never used; a file that cannot be opened adds nothing.
uint64_t ReadTree(const std::wstring& folder, std::vector<uint8_t>& buffer) {
  uint64_t total = 0;
  WIN32_FIND_DATAW found{};
  dw::ScopedFindHandle find(FindFirstFileW((folder + L"*").c_str(), &found));
  if (!find) return 0;
  do {
    const std::wstring name = found.cFileName;
    // In a do-while loop, continue still runs the FindNextFileW condition, so skipping an entry
    // moves on to the next.
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      total += ReadTree(folder + name + L"\\", buffer);
      continue;
    }
    dw::ScopedFileHandle file(CreateFileW((folder + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    DWORD read = 0;
    // At the end of a file ReadFile succeeds with zero bytes, so both the result and the count are
    // tested.
    while (file && ReadFile(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) && read) {
      total += read;
    }
  } while (FindNextFileW(find.Get(), &found));
  return total;
}

int32_t WINAPI CountMessages(uint8_t, const wchar_t*) { return 0; }

}  // namespace

int wmain() {
  dw::ScopedModule engine(LoadLibraryW((ExeFolder() + L"engine.dll").c_str()));
  if (!engine) {
    fwprintf(stderr, L"engine.dll not found\n");
    return 1;
  }
  auto scanDirectory = reinterpret_cast<ScanDirectoryFn>(reinterpret_cast<void*>(GetProcAddress(engine.Get(), "ScanDirectory")));
  auto setMessageHandler =
      reinterpret_cast<SetMessageHandlerFn>(reinterpret_cast<void*>(GetProcAddress(engine.Get(), "SetMessageHandler")));
  if (!scanDirectory || !setMessageHandler) return 1;
  setMessageHandler(reinterpret_cast<void*>(&CountMessages));

  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  // The process id keeps the trees of simultaneous runs apart; the closing backslash is what
  // BuildTree, ReadTree and RemoveTree rely on.
  const std::wstring root = std::wstring(temp) + L"dw_bench_scan_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  // The tree is built before any timing starts, with engine.dll itself as the contents of the
  // program files.
  const uint64_t bytes = dw::bench::BuildTree(root, dw::bench::ReadFileBytes(ExeFolder() + L"engine.dll"));

  // Allocated once, outside the timed spans, so the baseline does not pay for it.
  std::vector<uint8_t> buffer(1 << 20);
  std::vector<double> reads;
  std::vector<double> scans;
  for (int round = 0; round < 5; ++round) {
    double start = dw::bench::Seconds();
    ReadTree(root, buffer);
    reads.push_back(dw::bench::Seconds() - start);
    start = dw::bench::Seconds();
    scanDirectory((L"|" + root + L"|").c_str());
    scans.push_back(dw::bench::Seconds() - start);
  }
  dw::bench::RemoveTree(root);

  const double read = dw::bench::Median(reads);
  const double scan = dw::bench::Median(scans);
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  wprintf(L"engine ScanDirectory over %.0f MB of mixed files (median of 5)\n", mb);
  wprintf(L"  baseline: plain ReadFile of every byte  %8.3f s  %8.1f MB/s\n", read, mb / read);
  wprintf(L"  measured: ScanDirectory                 %8.3f s  %8.1f MB/s\n", scan, mb / scan);
  // The size cancels out of the two throughputs, leaving read time over scan time: 0.2 s of
  // reading against 0.4 s of scanning gives 0.50.
  wprintf(L"  ratio: scan throughput / read throughput = %.2f (goal: at least 0.50)\n", read / scan);
  return 0;
}
