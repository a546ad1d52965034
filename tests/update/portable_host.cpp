// Fixture for the portable-installation test: a suite program run from a removable drive, with
// vtrefresh.dll beside it. It stores a proxy with a password, an account and the download options
// under the registry key given as its argument, then prints what the library reads back:
//   proxy <host> <port> <user> <password>
//   account <user> <code>
//   download <submit option 0|1>
// Exit codes: 0 done, 2 no library, 3 a store failed.
#include <windows.h>

#include <cstdio>
#include <string>

#include "VtRefreshApi.h"

namespace {

std::string Narrow(const wchar_t* text) {
  std::string narrow;
  for (const wchar_t* c = text; c && *c; ++c) narrow += static_cast<char>(*c < 128 ? *c : '?');
  return narrow;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 3;
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self);
  folder.resize(folder.find_last_of(L'\\') + 1);
  const HMODULE module = LoadLibraryW((folder + L"vtrefresh.dll").c_str());
  dw::update::Exports api;
  if (!module || !api.Bind(module).empty()) return 2;

  if (!api.SetRegistryKey(argv[1]) || !api.SetProxy(1, L"proxy.local", 8080 | (1u << 16), L"user", L"s3cret-pass") ||
      !api.SetAccount(L"someone", L"code-123") || !api.SetDownload(1u << 24)) {
    return 3;
  }
  dw::update::ProxyRecord proxy{};
  dw::update::AccountRecord account{};
  dw::update::DownloadOptions options{};
  if (api.GetProxy(&proxy) != 1 || !api.GetAccount(&account) || api.GetDownload(&options) != 1) return 3;
  std::printf("proxy %s %u %s %s\n", Narrow(proxy.Host).c_str(), static_cast<unsigned>(proxy.Port),
              Narrow(proxy.User).c_str(), Narrow(proxy.Password).c_str());
  std::printf("account %s %s\n", Narrow(account.User).c_str(), Narrow(account.Code).c_str());
  std::printf("download %d\n", options.SubmitCrashReports);
  for (wchar_t* text : {proxy.Host, proxy.User, proxy.Password, account.User, account.Code}) api.FreeMemUpdate(text);
  return 0;
}
