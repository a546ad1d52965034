// Installing verified files over files in use; see FileInstaller.h.
#include "FileInstaller.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>

#include "FileSystem.h"
#include "FileText.h"
#include "Handle.h"
#include "OsUnit.h"
#include "UpdateLogsTable.h"

namespace dw::update {
namespace {

// Each repetition of a forced replacement follows a guard that agreed to close, a holder that was
// ended or a file moved aside; a holder that comes back every time is not chased further.
constexpr int kMaxReplaceAttempts = 8;
constexpr DWORD kCloseWaitMs = 500;
constexpr int kCodeRestartProgram = 14;
constexpr int kCodeCloseGuard = 27;

bool CopyOver(const std::wstring& source, const std::wstring& destination) {
  return CopyFileW(source.c_str(), LowerText(destination).c_str(), FALSE) != FALSE;
}

bool MoveAside(const std::wstring& destination) {
  const std::wstring aside = destination + L".old";
  DeleteFileW(aside.c_str());
  return MoveFileExW(destination.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// The id of a process that runs or has loaded the file, and its program (upper-case); 0 when none.
std::pair<DWORD, std::wstring> HolderOf(const std::wstring& file) {
  ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return {0, {}};
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
    if (entry.th32ProcessID == 0 || entry.th32ProcessID == self) continue;
    const std::wstring program = UpperText(GetProcessFilename(entry.th32ProcessID));
    if (program.empty()) continue;
    if (program == file) return {entry.th32ProcessID, program};
    const std::wstring modules = UpperText(GetProcessModules(entry.th32ProcessID));
    if (modules.find(L"|" + file + L"|") != std::wstring::npos) return {entry.th32ProcessID, program};
  }
  return {0, {}};
}

void EndProcess(DWORD processId) {
  ScopedHandle process(OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId));
  if (!process) return;
  TerminateProcess(process.Get(), 0xC000013A);
  for (int i = 0; i < 10 && GetProcessVersion(processId) != 0; ++i) Sleep(10);
}

bool MutexExists(const wchar_t* name) {
  ScopedHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, name));
  return static_cast<bool>(mutex);
}

// The suite a host program belongs to, by its file name.
std::wstring ProductCode(const std::wstring& hostFileName) {
  if (hostFileName == L"VTFREE.EXE") return L"VTFR";
  if (hostFileName == L"VTDIALWARD.EXE" || hostFileName == L"VTDWASSIST.EXE" || hostFileName == L"VTDWSENTRY.EXE") {
    return L"VTDW";
  }
  if (hostFileName == L"VTCMD.EXE") return L"VTCMD";
  return L"VTPE";
}

}  // namespace

TFileInstaller::TFileInstaller(InstallerSetting setting) : setting_(std::move(setting)) {}

bool TFileInstaller::IsOnReplaceList(const std::wstring& path) const {
  return std::find(setting_.ReplaceList.begin(), setting_.ReplaceList.end(), path) != setting_.ReplaceList.end();
}

bool TFileInstaller::TryCopy(const std::wstring& source, const std::wstring& destination) {
  if (!ForceFolder(FolderOf(destination))) return Schedule(source, destination);
  DeleteFileW((destination + L".old").c_str());
  if (destination == setting_.HostPath && !MoveAside(destination)) return Schedule(source, destination);
  if (CopyOver(source, destination)) {
    DeleteFileW(source.c_str());
    return true;
  }
  queue_.emplace_back(source, destination);
  return false;
}

bool TFileInstaller::CopyQueue() try {
  closedPrograms_.clear();
  for (const auto& [source, destination] : queue_) {
    if (!ForceFolder(FolderOf(source))) continue;
    ReplaceForcibly(source, destination, 0);
  }
  queue_.clear();
  for (const auto& program : closedPrograms_) {
    if (!setting_.Handler) break;
    setting_.Handler(kCodeRestartProgram, program);
    Sleep(kCloseWaitMs);
  }
  return true;
} catch (...) {
  return false;
}

bool TFileInstaller::MoveAsideAndReplace(const std::wstring& source, const std::wstring& destination, int depth) {
  return MoveAside(destination) ? ReplaceForcibly(source, destination, depth + 1) : Schedule(source, destination);
}

bool TFileInstaller::ReplaceForcibly(const std::wstring& source, const std::wstring& destination, int depth) {
  bool handled = CopyOver(source, destination);
  if (!handled && depth >= kMaxReplaceAttempts) return Schedule(source, destination);
  if (!handled) {
    const auto [holder, program] = HolderOf(destination);
    if (holder != 0) {
      if (program == setting_.HostPath) return MoveAsideAndReplace(source, destination, depth);
      const std::wstring& folder = setting_.ProgramFolder;
      if (destination == folder + L"VTHOOK.DLL" || destination == folder + L"CORE.DLL") {
        // The hook and core libraries live in every process: the guards that load them are asked
        // to close; the file is moved aside when they do not.
        if (GuardWillClose(folder + L"VTGUARD.EXE") && GuardWillClose(folder + L"VTDWSENTRY.EXE")) {
          return ReplaceForcibly(source, destination, depth + 1);
        }
        return MoveAsideAndReplace(source, destination, depth);
      }
      if (IsOnReplaceList(destination) || IsOnReplaceList(program)) {
        return MoveAsideAndReplace(source, destination, depth);
      }
      if (!GuardWillClose(program)) {
        EndProcess(holder);
        closedPrograms_.push_back(program);
      } else if (program == destination) {
        MoveAside(destination);
      }
      return ReplaceForcibly(source, destination, depth + 1);
    }
    return MoveAsideAndReplace(source, destination, depth);
  }
  if (!restartNeeded_) DeleteFileW(source.c_str());
  if (setting_.Log) {
    setting_.Log->SetCopyedByFileName(setting_.Log->RecordCount(), LowerText(FileNameOf(destination)), true);
  }
  return true;
}

bool TFileInstaller::GuardWillClose(const std::wstring& guard) {
  if (IsOnReplaceList(guard)) return true;
  const std::wstring hostName = FileNameOf(setting_.HostPath);
  const std::wstring guardName = FileNameOf(guard);
  const bool dialerGuard = ProductCode(hostName) == L"VTDW" || guardName == L"VTDWSENTRY.EXE";
  const std::wstring expected = setting_.ProgramFolder + (dialerGuard ? L"VTDWSENTRY.EXE" : L"VTGUARD.EXE");
  if (guard != expected || hostName == FileNameOf(expected)) return false;
  // The dialer guard makes its single-instance mutex in its session's namespace, so that name is
  // looked for too: a host in the same session finds the guard by it.
  const bool running = dialerGuard ? MutexExists(L"Global\\vantrel_dwsentry") || MutexExists(L"vantrel_dwsentry")
                                   : MutexExists(L"Global\\vantrel_guard") || MutexExists(L"vantrel_guard_local");
  if (!running || !setting_.Handler || setting_.Handler(kCodeCloseGuard, guardName) != 1) return false;
  closedPrograms_.push_back(guard);
  Sleep(kCloseWaitMs);
  return true;
}

bool TFileInstaller::Schedule(const std::wstring& source, const std::wstring& destination) {
  if (CopyOver(source, destination)) {
    DeleteFileW(source.c_str());
    return false;
  }
  restartNeeded_ = true;
  if (!IsWindows9x(GetOperatingSystem())) {
    MoveFileExW(source.c_str(), destination == L"NUL" ? nullptr : destination.c_str(),
                MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
    return true;
  }
  // Windows 95, 98 and Me: the replacement tool installs the files at the next start, or, without
  // it, the system's rename list in WinInit.ini.
  const std::wstring tool = setting_.ProgramFolder + L"VTSWAP.EXE";
  if (PathExists(tool)) {
    const std::wstring command = L"\"" + LowerText(tool) + L"\" /TEMP=" + FolderOf(source) + L"\\";
    ScopedKey runOnce;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, runOnce.Receive(), nullptr) == ERROR_SUCCESS) {
      RegSetValueExW(runOnce.Get(), L"Vantrel", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                     static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    }
  } else {
    wchar_t shortSource[MAX_PATH] = {};
    wchar_t shortDestination[MAX_PATH] = {};
    GetShortPathNameW(source.c_str(), shortSource, MAX_PATH);
    if (!GetShortPathNameW(destination.c_str(), shortDestination, MAX_PATH)) {
      lstrcpynW(shortDestination, destination.c_str(), MAX_PATH);
    }
    WritePrivateProfileStringW(L"Rename", shortDestination, shortSource, L"WININIT.INI");
  }
  return true;
}

}  // namespace dw::update
