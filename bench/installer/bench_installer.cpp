// Install to protected: from starting the silent setup until the guard, started by the Run value as
// a logon starts it, answers that it intercepts; against copying the same files into a folder, in
// the same prefix and run. Three rounds each, medians; the suite is uninstalled between rounds.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "GuardMessages.h"
#include "Handle.h"
#include "RunProcess.h"

namespace {

constexpr int kRounds = 3;
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring Environment(const wchar_t* name) {
  wchar_t value[MAX_PATH * 2] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, ARRAYSIZE(value));
  return length > 0 && length < ARRAYSIZE(value) ? value : L"";
}

// A Linux path of the environment as the Windows path Wine gives it (drive Z:).
std::wstring WindowsPath(const wchar_t* variable) {
  std::wstring path = Environment(variable);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path.empty() ? path : L"Z:" + path;
}

bool WaitFor(bool (*condition)(), DWORD limitMs) {
  const ULONGLONG start = GetTickCount64();
  while (!condition()) {
    if (GetTickCount64() - start > limitMs) return false;
    Sleep(5);
  }
  return true;
}

bool CopyTree(const std::wstring& from, const std::wstring& to) {
  CreateDirectoryW(to.c_str(), nullptr);
  WIN32_FIND_DATAW found{};
  dw::ScopedFindHandle find(FindFirstFileW((from + L"\\*").c_str(), &found));
  if (!find) return false;
  bool ok = true;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L".." || name == L"payload.nsh") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ok = CopyTree(from + L"\\" + name, to + L"\\" + name) && ok;
    } else {
      ok = CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE) && ok;
    }
  } while (FindNextFileW(find.Get(), &found));
  return ok;
}

std::wstring RunValue() {
  wchar_t value[1024] = {};
  DWORD size = sizeof(value) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kRunKey, L"Vantrel DialWard", RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  return value;
}

bool GuardIntercepts() {
  const HWND guard = FindWindowW(dw::guard::kGuardWindowClass, nullptr);
  DWORD_PTR running = 0;
  return guard &&
         SendMessageTimeoutW(guard, dw::guard::kMsgStartInterception, 0, 0, SMTO_ABORTIFHUNG, 60000, &running) &&
         running == 1;
}

bool StartCommand(std::wstring line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return false;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

}  // namespace

int wmain() {
  const std::wstring setup = WindowsPath(L"DW_SETUP_PROGRAM");
  const std::wstring stage = WindowsPath(L"DW_SETUP_STAGE");
  if (setup.empty() || stage.empty()) {
    fwprintf(stderr, L"run through bench_installer.sh\n");
    return 2;
  }
  wchar_t programFiles[MAX_PATH] = {};
  GetEnvironmentVariableW(L"ProgramFiles", programFiles, MAX_PATH);
  const std::wstring folder = std::wstring(programFiles) + L"\\Vantrel DialWard";

  std::vector<double> copies;
  std::vector<double> installs;
  for (int round = 0; round < kRounds; ++round) {
    const std::wstring target = L"C:\\bench-copy-" + std::to_wstring(round);
    const double copyStart = dw::bench::Seconds();
    if (!CopyTree(stage, target)) {
      fwprintf(stderr, L"copying the staged files failed\n");
      return 1;
    }
    copies.push_back(dw::bench::Seconds() - copyStart);

    const double start = dw::bench::Seconds();
    const auto installed = dw::test::RunProcess(L"\"" + setup + L"\" /S /D=" + folder, 300000);
    if (!installed.started || installed.exitCode != 0 || !StartCommand(RunValue()) ||
        !WaitFor(&GuardIntercepts, 180000)) {
      fwprintf(stderr, L"round %d: the suite did not get to protect (setup exit %lu)\n", round, installed.exitCode);
      return 1;
    }
    installs.push_back(dw::bench::Seconds() - start);
    dw::test::RunProcess(L"\"" + folder + L"\\uninstall.exe\" /S", 300000);
    WaitFor([] { return FindWindowW(dw::guard::kGuardWindowClass, nullptr) == nullptr; }, 120000);
    const ULONGLONG waited = GetTickCount64();
    while (GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES && GetTickCount64() - waited < 120000) {
      Sleep(50);
    }
  }
  const double copy = dw::bench::Median(copies);
  const double install = dw::bench::Median(installs);
  wprintf(L"install to protected: copying the same files %.3f s, silent setup until the guard intercepts %.3f s, "
          L"ratio %.1fx (no goal; medians of %d rounds)\n",
          copy, install, install / copy, kRounds);
  return 0;
}
