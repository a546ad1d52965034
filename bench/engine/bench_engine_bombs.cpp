// engine.dll's ScanFile over two crafted files, against a plain file of the same size and kind
// read and scanned in the same run, and against what the bomb repeats listed once: an import-table
// bomb (a program whose 512 descriptors share one 8192-entry name table) and a ZIP bomb (a
// directory listing one 16 MB member 100 times). Each measurement runs in a process of its own,
// started again from this program, so that the peak memory it reports is its own.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "CraftedFiles.h"
#include "EngineApi.h"
#include "OutsideLibrary.h"
#include "RunProcess.h"

namespace {

struct Measurement {
  double seconds = 0.0;  // median of the rounds
  double peakMb = 0.0;   // the process's peak working set
  bool valid = false;
};

// In the child: `rounds` reads or scans of one file, after one that is not timed (it loads the
// signature data); prints "<median seconds> <peak working set bytes>".
int MeasureInThisProcess(const std::wstring& action, const std::wstring& path, int rounds) {
  const dwtest::OutsideLibrary engine(L"engine.dll");
  dw::engine::Exports api;
  if (!engine.Loaded() || !api.Bind(engine.Module()).empty()) return 1;
  const bool scan = action == L"scan";
  auto once = [&] { return scan ? static_cast<size_t>(api.ScanFile(path.c_str())) : dwtest::ReadBytes(path).size(); };
  once();
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    const double start = dw::bench::Seconds();
    once();
    times.push_back(dw::bench::Seconds() - start);
  }
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return 1;
  wprintf(L"%.9f %llu\n", dw::bench::Median(times), static_cast<unsigned long long>(counters.PeakWorkingSetSize));
  return 0;
}

Measurement MeasureInChild(const wchar_t* action, const std::wstring& path, int rounds) {
  wchar_t program[MAX_PATH * 2] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH * 2);
  const std::wstring commandLine =
      L"\"" + std::wstring(program) + L"\" " + action + L" \"" + path + L"\" " + std::to_wstring(rounds);
  const auto result = dw::test::RunProcess(commandLine, 10 * 60 * 1000);
  Measurement measurement;
  unsigned long long peak = 0;
  measurement.valid = result.started && result.exitCode == 0 &&
                      sscanf(result.output.c_str(), "%lf %llu", &measurement.seconds, &peak) == 2;
  measurement.peakMb = static_cast<double>(peak) / (1024.0 * 1024.0);
  return measurement;
}

void Line(const wchar_t* role, const wchar_t* what, const Measurement& m) {
  wprintf(L"  %ls: %-38ls %10.6f s  peak %7.1f MB\n", role, what, m.seconds, m.peakMb);
}

struct BombFiles {
  std::wstring plain;  // same size and kind, nothing crafted
  std::wstring once;   // what the bomb repeats, listed once
  std::wstring bomb;
};

// Reads and scans the plain file, scans the bomb's content listed once, then the bomb, and prints
// all four with the ratios of the bomb's scan to the plain file's and to the content's once.
void Compare(const wchar_t* title, const BombFiles& files, int plainRounds, int bombRounds) {
  const Measurement read = MeasureInChild(L"read", files.plain, plainRounds);
  const Measurement plainScan = MeasureInChild(L"scan", files.plain, plainRounds);
  const Measurement onceScan = MeasureInChild(L"scan", files.once, bombRounds);
  const Measurement bombScan = MeasureInChild(L"scan", files.bomb, bombRounds);
  wprintf(L"%ls\n", title);
  if (!read.valid || !plainScan.valid || !onceScan.valid || !bombScan.valid) {
    wprintf(L"  a measurement failed\n");
    return;
  }
  Line(L"baseline", L"ReadFile of the plain file", read);
  Line(L"baseline", L"ScanFile of the plain file", plainScan);
  Line(L"baseline", L"ScanFile of the bomb's content, once", onceScan);
  Line(L"measured", L"ScanFile of the bomb", bombScan);
  wprintf(L"  ratio: bomb scan / plain scan = %.2f time, %.2f peak memory; bomb scan / plain read = %.2f time\n",
          bombScan.seconds / plainScan.seconds, bombScan.peakMb / plainScan.peakMb, bombScan.seconds / read.seconds);
  wprintf(L"  ratio: bomb scan / scan of its content once = %.2f time, %.2f peak memory\n",
          bombScan.seconds / onceScan.seconds, bombScan.peakMb / onceScan.peakMb);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4) return MeasureInThisProcess(argv[1], argv[2], _wtoi(argv[3]));

  dwtest::TempFolder scratch;
  if (!scratch.Created()) return 1;

  const dwtest::ImportLayout bombLayout = dwtest::SharedImportTableBomb();
  const std::string importBomb = dwtest::ProgramWithImports(bombLayout);
  dwtest::ImportLayout tablesOnce = bombLayout;
  tablesOnce.descriptors = {bombLayout.descriptors.front(), bombLayout.descriptors.back()};
  dwtest::ImportLayout plainImports;
  plainImports.tables = {{"GetTickCount", "Sleep", "ExitProcess"}, {"RasDialA"}};
  plainImports.descriptors = {{"kernel32.dll", 0, 0}, {"rasapi32.dll", 1, 0}};

  const std::string zipBomb = dwtest::RepeatedMemberBomb(100);
  const size_t emptyArchive = dwtest::ZipArchive({{"plain.txt", "", false}}, {0}).size();
  const std::string plainArchive =
      dwtest::ZipArchive({{"plain.txt", std::string(zipBomb.size() - emptyArchive, 'x'), false}}, {0});

  const std::pair<const wchar_t*, std::string> files[] = {
      {L"import_bomb.exe", importBomb},
      {L"import_once.exe", dwtest::ProgramWithImports(tablesOnce)},
      {L"import_plain.exe", dwtest::ProgramWithImports(plainImports, importBomb.size())},
      {L"zip_bomb.zip", zipBomb},
      {L"zip_once.zip", dwtest::RepeatedMemberBomb(1)},
      {L"zip_plain.zip", plainArchive}};
  for (const auto& [name, bytes] : files) {
    if (!dwtest::WriteBytes(scratch / name, bytes)) return 1;
  }

  wchar_t title[256];
  swprintf(title, 256, L"engine ScanFile of an import-table bomb (%u KB program, 512 descriptors sharing one "
           L"8192-entry table; median of 200)", static_cast<unsigned>(importBomb.size() / 1024));
  Compare(title, {scratch / L"import_plain.exe", scratch / L"import_once.exe", scratch / L"import_bomb.exe"}, 200, 200);
  swprintf(title, 256, L"engine ScanFile of a ZIP bomb (%u KB archive listing one 16 MB member 100 times; median "
           L"of 5, plain file of 200)", static_cast<unsigned>(zipBomb.size() / 1024));
  Compare(title, {scratch / L"zip_plain.zip", scratch / L"zip_once.zip", scratch / L"zip_bomb.zip"}, 200, 5);
  return 0;
}
