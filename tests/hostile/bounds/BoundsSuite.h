// What the bounds tests share: the suite's folder beside the tests (the attacker runs outside it),
// the service started from there, and the helper client run in a process of its own.
#pragma once

#include <windows.h>

#include <string>

#include "RunProcess.h"

namespace dwtest {

inline std::wstring SuiteFolder() { return dw::test::ProgramFolder() + L"suite\\"; }

// Runs bounds_client.exe with `arguments`; its printed lines.
inline dw::test::ProcessResult RunHelperClient(const std::wstring& arguments, DWORD timeoutMs = 180000) {
  return dw::test::RunProcess(L"\"" + dw::test::ProgramFolder() + L"bounds_client.exe\" " + arguments, timeoutMs);
}

}  // namespace dwtest
