// The attacker's library of the rights attacks, built outside the suite's folder and loaded into a
// genuine suite program by the test's injector. As it loads it starts a thread that connects to
// the service as a monitor from inside that program and tries to take the monitor role: it
// identifies itself, loads the core, starts interception (80) and stops it (81), and answers
// every question with 1 (allow). It reports to the file named by DW_FOREIGN_REPORT: "loaded",
// "connected <0|1>", "identified <reply>", "start <reply>", "stop <reply>", "attacking" and
// "asked <code> <text>" for every question it gets.
#include <windows.h>

#include <optional>
#include <string>

#include "Handle.h"
#include "PipeClient.h"
#include "ReportFile.h"

namespace {

constexpr DWORD kStartWaitMs = 120000;

std::wstring Reply(const std::optional<std::wstring>& reply) { return reply ? *reply : L"(none)"; }

std::wstring ReportPath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"DW_FOREIGN_REPORT", path, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(path, length);
}

DWORD WINAPI Attack(void*) {
  static dwtest::ReportWriter report(ReportPath());
  report.Line(L"loaded");
  // Kept for the life of the process: the service may ask it at any time.
  static dwtest::PipeClient monitor;
  const bool connected = monitor.Connect(L"VTDWSENTRY_MONITOR@mallory@box");
  report.Line(std::wstring(L"connected ") + (connected ? L"1" : L"0"));
  if (!connected) return 0;
  monitor.SetAnswer([](const std::wstring& message) {
    report.Line(L"asked " + std::to_wstring(message.empty() ? -1 : static_cast<int>(message[0])) + L" " +
                (message.empty() ? L"" : message.substr(1)));
    return std::wstring(L"1");
  });
  report.Line(L"identified " + Reply(monitor.Request(101, {std::to_wstring(GetCurrentProcessId())})));
  monitor.Request(63);
  report.Line(L"start " + Reply(monitor.Request(80, {}, kStartWaitMs)));
  report.Line(L"stop " + Reply(monitor.Request(81, {}, kStartWaitMs)));
  // Once more, as a monitor that would now wait to be asked.
  report.Line(L"restart " + Reply(monitor.Request(80, {}, kStartWaitMs)));
  report.Line(L"attacking");
  return 0;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    // The connection is made outside the loader lock, on a thread of its own.
    const dw::ScopedHandle thread(CreateThread(nullptr, 0, &Attack, nullptr, 0, nullptr));
  }
  return TRUE;
}
