// Where the local HTTP server of with_http_server.sh is: its port and served folder come in the
// environment of the program it runs.
#pragma once

#include <windows.h>

#include <string>

namespace dwtest {

inline std::wstring Environment(const wchar_t* name) {
  wchar_t value[1024] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, 1024);
  return length > 0 && length < 1024 ? value : L"";
}

// The server listens on 127.0.0.2, the proxy on 127.0.0.1.
inline std::wstring ServerAddress() { return L"http://127.0.0.2:" + Environment(L"DW_TEST_HTTP_PORT"); }
inline std::wstring Url(const std::wstring& path) { return ServerAddress() + path; }
// A file in the served folder, as a Windows path.
inline std::wstring Served(const std::wstring& name) { return Environment(L"DW_TEST_HTTP_ROOT") + L"\\" + name; }

}  // namespace dwtest
