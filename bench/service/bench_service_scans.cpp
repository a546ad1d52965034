// The service's peak memory (its peak working set: the pages the scans' buffers touch) while
// twelve clients scan the same archive at once, against its peak while one client scans it, each
// in a fresh service of the same run. The archive holds a dialer
// and three members of zeros as large as the engine unpacks by default, so one scan holds about
// 16 MB of unpacked member; every client runs in a process of its own, started again from this
// program with "scan <archive>".
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleService.h"
#include "CraftedFiles.h"
#include "PipeClient.h"
#include "RunProcess.h"
#include "ScratchFolder.h"

namespace {

constexpr int kParallelScans = 12;
constexpr size_t kPaddingBytes = 16 * 1024 * 1024;

std::string Archive() {
  const std::wstring folder = dw::test::ProgramFolder();
  std::vector<dwtest::ZipMember> members = {{"dialer_ras.exe", dwtest::ReadBytes(folder + L"dialer_ras.exe")}};
  for (int i = 0; i < 3; ++i) members.push_back({"padding" + std::to_string(i) + ".bin", std::string(kPaddingBytes, '\0')});
  return dwtest::ZipArchive(members, {1, 0, 2, 3});
}

// In the child: one client's scan; exit code 0 when the service answered and found the dialer.
int ScanInThisProcess(const std::wstring& path) {
  dwtest::PipeClient client;
  if (!client.Connect(L"BENCHSCAN" + std::to_wstring(GetCurrentProcessId()) + L"@u@x")) return 1;
  client.Request(61);
  return client.Request(8, {path}, 10 * 60 * 1000) == L"1" ? 0 : 1;
}

struct Peaks {
  double workingSetMb = 0.0;
  int served = 0;
};

// A fresh service, `scans` clients scanning at once, and the service's peaks afterwards.
Peaks MeasureScans(const std::wstring& archive, int scans) {
  Peaks peaks;
  dwtest::ConsoleService service;
  if (!service.Ready()) return peaks;
  wchar_t program[MAX_PATH * 2] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH * 2);
  const std::wstring commandLine = L"\"" + std::wstring(program) + L"\" scan \"" + archive + L"\"";
  std::vector<int> results(static_cast<size_t>(scans), 1);
  std::vector<std::thread> clients;
  for (int i = 0; i < scans; ++i) {
    clients.emplace_back([&, i] {
      const auto result = dw::test::RunProcess(commandLine, 10 * 60 * 1000);
      results[static_cast<size_t>(i)] = result.started ? static_cast<int>(result.exitCode) : 1;
    });
  }
  for (auto& client : clients) client.join();
  for (const int result : results) peaks.served += result == 0 ? 1 : 0;
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (GetProcessMemoryInfo(service.Process(), &counters, sizeof(counters))) {
    peaks.workingSetMb = static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
  }
  return peaks;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 2 && std::wstring(argv[1]) == L"scan") return ScanInThisProcess(argv[2]);

  dwtest::TempFolder scratch;
  const std::wstring path = scratch / L"scanned.zip";
  const std::string archive = Archive();
  if (!scratch.Created() || !dwtest::WriteBytes(path, archive)) {
    wprintf(L"service_scans: could not write the archive\n");
    return 1;
  }
  const Peaks one = MeasureScans(path, 1);
  const Peaks many = MeasureScans(path, kParallelScans);
  wprintf(L"service_scans: peak working set of the service, %d parallel scans of one %zu-byte archive against one\n",
          kParallelScans, archive.size());
  wprintf(L"  baseline: 1 scan    %8.1f MB, served %d of 1\n", one.workingSetMb, one.served);
  wprintf(L"  measured: %d scans  %8.1f MB, served %d of %d\n", kParallelScans, many.workingSetMb, many.served,
          kParallelScans);
  if (one.workingSetMb > 0.0) wprintf(L"  ratio: %.2f (goal: at most 2.00)\n", many.workingSetMb / one.workingSetMb);
  return one.served == 1 && many.served == kParallelScans ? 0 : 1;
}
