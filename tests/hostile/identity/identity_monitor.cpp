// The genuine monitor of the identity attacks, placed in the suite's folder: a guard on the pipe,
// which proves its process id as it connects (as the framework library does), turns interception
// on and denies dials.
//   identity_monitor.exe <report file> <finish event> <client name>
// It reports "pid <id>", the replies of 101 ("identified -1"), of loading the core and of starting
// interception ("start -1"), then "ready"; each question as "asked <code> <text>" (behaviour 1,
// a dial, answered 0, anything else 1). When the event is set it stops its own interception
// ("released <reply>") and reports "done".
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
  if (!finish) return 3;

  dwtest::PipeClient guard;
  guard.SetAnswer([&](const std::wstring& message) {
    const std::wstring text = message.empty() ? L"" : message.substr(1);
    report.Line(L"asked " + std::to_wstring(message.empty() ? -1 : static_cast<int>(message[0])) + L" " + text);
    const bool dial = !message.empty() && message[0] == dwtest::CodeUnit(22) && text.rfind(L"|1|", 0) == 0;
    return std::wstring(dial ? L"0" : L"1");
  });
  if (!guard.Connect(argv[3])) {
    report.Line(L"connected 0");
    return 4;
  }
  report.Line(L"pid " + std::to_wstring(GetCurrentProcessId()));
  guard.Request(2, {kSettingsKey, L"Guard", dw::MaskText(L"|IDS|")});
  report.Line(L"identified " + Reply(guard.Request(101, {std::to_wstring(GetCurrentProcessId())})));
  report.Line(L"core " + Reply(guard.Request(63)));
  report.Line(L"start " + Reply(guard.Request(80, {}, kStartWaitMs)));
  report.Line(L"ready");

  WaitForSingleObject(finish.Get(), INFINITE);
  report.Line(L"released " + Reply(guard.Request(81, {}, kStartWaitMs)));
  report.Line(L"done");
  return 0;
}
