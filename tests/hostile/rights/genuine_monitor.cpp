// The genuine monitor of the rights attacks, placed in the suite's folder: a guard on the pipe
// that turns interception on and answers the questions as a user would here, denying dials.
//   genuine_monitor.exe <report file> <finish event> <watched folder>
// It writes the interception setting, identifies itself, loads the core, starts interception and
// the files monitor on the folder, and reports each reply ("start -1"), then "ready". Each
// question is reported as "asked <code> <text>"; behaviour 1 (a dial) is answered 0, anything
// else 1. When the event is set it removes its folder, stops the files monitor and its own
// interception, reports those replies ("removed", "stopped", "released") and "done".
#include <windows.h>

#include <optional>
#include <string>

#include "Handle.h"
#include "MachineKey.h"
#include "PipeClient.h"
#include "ReportFile.h"

namespace {

constexpr wchar_t kSettingsKey[] = L"\\Software\\Tessaly Software\\Vantrel DialWard\\Settings";
constexpr DWORD kStartWaitMs = 120000;

std::wstring Reply(const std::optional<std::wstring>& reply) { return reply ? *reply : L"(none)"; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  dwtest::ReportWriter report(argv[1]);
  const dw::ScopedHandle finish(OpenEventW(SYNCHRONIZE, FALSE, argv[2]));
  const std::wstring folder = argv[3];
  if (!finish) return 3;

  dwtest::PipeClient guard;
  if (!guard.Connect(L"GENUINE_MONITOR@tester@box")) {
    report.Line(L"connected 0");
    return 4;
  }
  report.Line(L"pid " + std::to_wstring(GetCurrentProcessId()));
  guard.SetAnswer([&](const std::wstring& message) {
    const int code = message.empty() ? -1 : static_cast<int>(message[0]);
    const std::wstring text = message.empty() ? L"" : message.substr(1);
    report.Line(L"asked " + std::to_wstring(code) + L" " + text);
    const bool dial = !message.empty() && message[0] == dwtest::CodeUnit(22) && text.rfind(L"|1|", 0) == 0;
    return std::wstring(dial ? L"0" : L"1");
  });
  guard.Request(2, {kSettingsKey, L"Guard", dw::MaskText(L"|IDS|")});
  report.Line(L"identified " + Reply(guard.Request(101, {std::to_wstring(GetCurrentProcessId())})));
  report.Line(L"core " + Reply(guard.Request(63)));
  report.Line(L"start " + Reply(guard.Request(80, {}, kStartWaitMs)));
  report.Line(L"watch " + Reply(guard.Request(83)));
  report.Line(L"folder " + Reply(guard.Request(84, {folder})));
  report.Line(L"ready");

  WaitForSingleObject(finish.Get(), INFINITE);
  report.Line(L"removed " + Reply(guard.Request(85, {folder})));
  report.Line(L"stopped " + Reply(guard.Request(86)));
  report.Line(L"released " + Reply(guard.Request(81, {}, kStartWaitMs)));
  report.Line(L"done");
  return 0;
}
