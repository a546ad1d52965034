// The guard with the service running: it takes the client library (vtframe.dll) as its
// interception library, the service runs interception and relays the dialer's question to the
// guard, and the guard's alert decides the dial.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <string>

#include "ConsoleService.h"
#include "GuardDriver.h"
#include "ProductRegistry.h"
#include "RulesHelper.h"

namespace {

using namespace guardtest;

bool HasModule(DWORD processId, const wchar_t* name) {
  dw::ScopedFileHandle modules(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId));
  MODULEENTRY32W module{};
  module.dwSize = sizeof(module);
  if (!modules || !Module32FirstW(modules.Get(), &module)) return false;
  do {
    if (_wcsicmp(module.szModule, name) == 0) return true;
  } while (Module32NextW(modules.Get(), &module));
  return false;
}

TEST(GuardWithService, TheServiceRelaysTheDialToTheGuardsAlert) {
  dwtest::ConsoleService service;
  ASSERT_TRUE(service.Ready());
  GuardProcess guardProcess;
  ASSERT_NE(guardProcess.Handle(), nullptr);
  ASSERT_TRUE(guardProcess.Intercepting());
  // The service runs interception: the core is loaded there, not in the guard.
  EXPECT_TRUE(HasModule(service.ProcessId(), L"core.dll"));
  EXPECT_FALSE(HasModule(GetProcessId(guardProcess.Handle()), L"core.dll"));
  EXPECT_TRUE(HasModule(GetProcessId(guardProcess.Handle()), L"vtframe.dll"));

  const std::wstring program = L"dialer.exe";
  dw::DeleteRuleValue(dw::UpperPath(Folder() + program));
  AlertSeen denied;
  const DialRun deniedRun = DialAndAnswer(program, std::wstring(L"Deny"), denied);
  EXPECT_TRUE(denied.shown);
  EXPECT_TRUE(HasText(denied, dw::UpperPath(Folder() + program)));
  EXPECT_TRUE(deniedRun.results.empty());
  EXPECT_EQ(deniedRun.exitCode, 0u);

  AlertSeen allowed;
  const DialRun allowedRun = DialAndAnswer(program, std::wstring(L"Allow"), allowed);
  EXPECT_TRUE(allowed.shown);
  EXPECT_EQ(allowedRun.results, std::vector<long long>{1});
  EXPECT_EQ(allowedRun.exitCode, kActorNormalExit);

  EXPECT_TRUE(guardProcess.Close());
}

}  // namespace
