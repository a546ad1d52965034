// A user program's side of the product store, run by the store tests from the folder they choose
// (beside the service, on the removable drive, or alone). Each command prints one line and exits
// with 0 when it succeeded, 2 when the store refused it, 3 on wrong arguments:
//   where                          "service", "registry" (and " portable" on a portable installation)
//   set <name> <value>             store::WriteSetting
//   get <name>                     prints store::ReadSetting
//   rule <path> <mode>             a rule with that mode saved as the guard and console save theirs
//   decide <path> <event>          prints the stored rule's answer to the event
//   gated-set <event> <name> <value>
//                                  chooses the store, sets the named event <event>-chosen, waits up to
//                                  60 s for <event>-go, then writes: the service can be stopped between
//   proxy                          prints the proxy vtrefresh.dll of the probe's folder reads
// A first argument "/key=<product key>" gives the product key (the product's own otherwise).
#include <windows.h>

#include <cstdio>
#include <string>

#include "Handle.h"
#include "ProductRegistry.h"
#include "ProductStore.h"
#include "RulesHelper.h"
#include "VtRefreshApi.h"

namespace {

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow += static_cast<char>(c < 128 ? c : '?');
  return narrow;
}

int Stored(bool stored) {
  std::printf("%s\n", stored ? "stored" : "refused");
  return stored ? 0 : 2;
}

std::wstring OwnFolder() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

int PrintProxy() {
  const HMODULE module = LoadLibraryW((OwnFolder() + L"vtrefresh.dll").c_str());
  dw::update::Exports api;
  if (!module || !api.Bind(module).empty()) return 3;
  api.SetRegistryKey(L"\\Software\\Tessaly Software\\Vantrel DialWard");
  dw::update::ProxyRecord proxy{};
  if (api.GetProxy(&proxy) != 1) return 2;
  std::printf("proxy %d %s %u\n", proxy.UseProxy, Narrow(proxy.Host ? proxy.Host : L"").c_str(),
              static_cast<unsigned>(proxy.Port));
  for (wchar_t* text : {proxy.Host, proxy.User, proxy.Password}) api.FreeMemUpdate(text);
  return 0;
}

int GatedSet(const std::wstring& event, const std::wstring& name, const std::wstring& value) {
  dw::store::CurrentWhere();
  dw::ScopedHandle chosen(CreateEventW(nullptr, TRUE, FALSE, (event + L"-chosen").c_str()));
  dw::ScopedHandle go(CreateEventW(nullptr, TRUE, FALSE, (event + L"-go").c_str()));
  if (!chosen || !go) return 3;
  SetEvent(chosen.Get());
  if (WaitForSingleObject(go.Get(), 60000) != WAIT_OBJECT_0) return 3;
  return Stored(dw::store::WriteSetting(name, value));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && wcsncmp(argv[1], L"/key=", 5) == 0) {
    dw::SetProductKey(argv[1] + 5);
    ++argv;
    --argc;
  }
  if (argc < 2) return 3;
  const std::wstring command = argv[1];
  if (command == L"where") {
    const bool service = dw::store::CurrentWhere() == dw::store::Where::Service;
    std::printf("%s%s\n", service ? "service" : "registry", dw::store::Portable() ? " portable" : "");
    return 0;
  }
  if (command == L"set" && argc == 4) return Stored(dw::store::WriteSetting(argv[2], argv[3]));
  if (command == L"get" && argc == 3) {
    std::printf("%s\n", Narrow(dw::store::ReadSetting(argv[2])).c_str());
    return 0;
  }
  if (command == L"rule" && argc == 4) {
    dw::TBehaviorRule rule(false);
    rule.LoadRule(argv[2]);
    rule.SetMode(_wtoi(argv[3]));
    return Stored(rule.SaveRule());
  }
  if (command == L"decide" && argc == 4) {
    dw::TBehaviorRule rule(false);
    rule.LoadRule(argv[2]);
    std::printf("%d\n", rule.Decide(_wtoi(argv[3])));
    return 0;
  }
  if (command == L"gated-set" && argc == 5) return GatedSet(argv[2], argv[3], argv[4]);
  if (command == L"proxy") return PrintProxy();
  return 3;
}
