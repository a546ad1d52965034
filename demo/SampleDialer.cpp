// A sample dialer for the demonstration: it dials a premium-rate number through RasDialW, as the
// programs the suite protects against do. The number is fictional.
//   sample_dialer.exe
// Prints what it does; "dialed <result>" only when the call came back, so a process the guard
// ends before the call goes out leaves no such line. Exit code 0 after dialing, 1 when the RAS
// library is missing.
#include <windows.h>
#include <ras.h>

#include <cstdio>
#include <cwchar>

#include "HookReady.h"

namespace {

constexpr wchar_t kPremiumNumber[] = L"0900 5550 1234";
constexpr DWORD kProtectionWaitMs = 30000;

}  // namespace

int wmain() {
  std::wprintf(L"sample dialer: process %lu\n", GetCurrentProcessId());
  std::fflush(stdout);
  // Started from a desktop, a program finds the protection in place from its first instruction;
  // started from a terminal, it is reached a moment later. The sample waits for that moment so
  // that the demonstration shows the protection, not a race.
  if (!dw::test::AwaitHookReady(GetCurrentProcessId(), kProtectionWaitMs)) {
    std::wprintf(L"sample dialer: no protection reached this process within %lu s\n", kProtectionWaitMs / 1000);
  }
  using RasDialWFn = DWORD(WINAPI*)(LPRASDIALEXTENSIONS, LPCWSTR, LPRASDIALPARAMSW, DWORD, LPVOID, LPHRASCONN);
  const HMODULE ras = LoadLibraryW(L"rasapi32.dll");
  const auto rasDial = ras ? reinterpret_cast<RasDialWFn>(reinterpret_cast<void (*)()>(GetProcAddress(ras, "RasDialW")))
                           : nullptr;
  if (rasDial == nullptr) {
    std::wprintf(L"sample dialer: no RAS library\n");
    return 1;
  }
  RASDIALPARAMSW parameters{};
  parameters.dwSize = sizeof(parameters);
  wcsncpy(parameters.szPhoneNumber, kPremiumNumber, RAS_MaxPhoneNumber);
  std::wprintf(L"sample dialer: dialing the premium-rate number %ls\n", kPremiumNumber);
  std::fflush(stdout);
  HRASCONN connection = nullptr;
  const DWORD result = rasDial(nullptr, nullptr, &parameters, 0, nullptr, &connection);
  std::wprintf(L"dialed %lu\n", result);
  std::fflush(stdout);
  return 0;
}
