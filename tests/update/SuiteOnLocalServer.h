// Points the installed suite's updates at the local HTTP server of with_http_server.sh, and back.
#pragma once

#include <string>

#include "LocalServer.h"
#include "ProductRegistry.h"

namespace dwtest {

// The update server and the installation's own server (where the update library tests the
// connection, at its root, and where suspect files go) are the local server; false when the root
// answer could not be written.
inline bool UseLocalServerForUpdates() {
  dw::WriteSetting(L"UpdateServer", L"|" + ServerAddress() + L"/|");
  dw::WriteSetting(L"Corporate", L"|YES|");
  dw::WriteSetting(L"ServerURL", L"|" + ServerAddress() + L"/|");
  CreateDirectoryW(Served(L"checkupdatev2").c_str(), nullptr);
  return WriteBytes(Served(L"index"), "ok");
}

inline void ForgetLocalServerForUpdates() {
  for (const wchar_t* name : {L"UpdateServer", L"Corporate", L"ServerURL"}) dw::WriteSetting(name, L"||");
}

}  // namespace dwtest
