// The engine's side of the comparison with YARA (bench_engine_yara.sh runs both over one corpus):
//   bench_engine_yara.exe <folder> <threads> <rounds>
// scans the folder with engine.dll's ScanDirectory on <threads> workers (0: one per processor)
// after one round that is not timed (it loads the signature data and warms the file cache), and
// prints "<median seconds> <detections> <bytes of the files>".
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "EngineApi.h"
#include "Handle.h"

namespace {

std::wstring ExeFolder() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

uint64_t TreeBytes(const std::wstring& folder) {
  uint64_t total = 0;
  WIN32_FIND_DATAW found{};
  dw::ScopedFindHandle find(FindFirstFileW((folder + L"*").c_str(), &found));
  if (!find) return 0;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      total += TreeBytes(folder + name + L"\\");
    } else {
      total += (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    }
  } while (FindNextFileW(find.Get(), &found));
  return total;
}

int32_t WINAPI CountDetection(uint8_t, const wchar_t*, const wchar_t*, uint8_t) { return 1; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    fwprintf(stderr, L"usage: bench_engine_yara.exe <folder> <threads> <rounds>\n");
    return 2;
  }
  std::wstring folder = argv[1];
  if (folder.back() != L'\\') folder += L'\\';
  const int threads = _wtoi(argv[2]);
  const int rounds = _wtoi(argv[3]);
  const dw::ScopedModule engine(LoadLibraryW((ExeFolder() + L"engine.dll").c_str()));
  dw::engine::Exports api;
  if (!engine || !api.Bind(engine.Get()).empty()) {
    fwprintf(stderr, L"engine.dll not found or incomplete\n");
    return 1;
  }
  api.Init();
  api.SetInfectionHandler(&CountDetection);
  if (!api.SetScanThreads(threads)) return 1;
  const std::wstring list = L"|" + folder + L"|";
  int32_t found = api.ScanDirectory(list.c_str());
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    const double start = dw::bench::Seconds();
    found = api.ScanDirectory(list.c_str());
    times.push_back(dw::bench::Seconds() - start);
  }
  wprintf(L"%.6f %d %llu\n", dw::bench::Median(times), found, static_cast<unsigned long long>(TreeBytes(folder)));
  return 0;
}
