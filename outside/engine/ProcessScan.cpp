// Scanning the program files of the running processes, part of one scan run; see ObjectScans.h.
#include <windows.h>
#include <tlhelp32.h>

#include <vector>

#include "Handle.h"
#include "ObjectScans.h"
#include "OsUnit.h"

namespace dw::engine {
namespace {

struct ProcessEntry {
  DWORD Id;
  std::wstring ExeName;
};

std::vector<ProcessEntry> RunningProcesses() {
  std::vector<ProcessEntry> processes;
  ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
    if (entry.th32ProcessID != 0) processes.push_back({entry.th32ProcessID, entry.szExeFile});
  }
  return processes;
}

// The files mapped into a process as its modules, the program first. Processes the scanner may
// not look into (or of another bitness) give only their program, when that can be named.
std::vector<std::wstring> ModuleFiles(DWORD processId) {
  std::vector<std::wstring> files;
  ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId));
  if (snapshot) {
    MODULEENTRY32W module{};
    module.dwSize = sizeof(module);
    for (BOOL more = Module32FirstW(snapshot.Get(), &module); more; more = Module32NextW(snapshot.Get(), &module)) {
      files.emplace_back(module.szExePath);
    }
  }
  if (files.empty()) {
    std::wstring program = GetProcessFilename(processId);
    if (!program.empty()) files.push_back(std::move(program));
  }
  return files;
}

}  // namespace

void ScanProcesses(ScanRun& run) {
  const auto processes = RunningProcesses();
  if (!run.Progress(0.0)) return;
  size_t done = 0;
  for (const auto& process : processes) {
    const auto modules = ModuleFiles(process.Id);
    if (!run.Message(kMessageProcess, modules.empty() ? process.ExeName : modules.front())) return;
    for (const auto& module : modules) {
      run.ScanModule(process.Id, module);
      if (run.Stopped()) return;
    }
    ++done;
    if (!run.Progress(static_cast<double>(done) / static_cast<double>(processes.size()))) return;
  }
  run.Progress(1.0);
}

}  // namespace dw::engine
