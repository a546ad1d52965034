// The tinyproxy that with_http_server.sh starts on 127.0.0.1 with basic authentication: its port and
// credentials come in the environment of the program it runs.
#pragma once

#include <cstdint>
#include <string>

#include "HttpClient.h"
#include "LocalServer.h"

namespace dwtest {

inline dw::update::ProxySettings AuthenticatingTestProxy() {
  dw::update::ProxySettings proxy;
  proxy.Use = true;
  proxy.Host = L"127.0.0.1";
  proxy.Port = static_cast<uint16_t>(std::stoi(Environment(L"DW_TEST_PROXY_PORT")));
  proxy.Authenticate = true;
  proxy.User = Environment(L"DW_TEST_PROXY_USER");
  proxy.Password = Environment(L"DW_TEST_PROXY_PASSWORD");
  return proxy;
}

}  // namespace dwtest
