// Where the local HTTP server of with_http_server.sh is: its port and served folder come in the
// environment of the program it runs.
#pragma once

#include <windows.h>

#include <string>

#include "Hash.h"
#include "ScratchFolder.h"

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

// Serves "files\<name>" with `content` and an update.ini that lists it for `target` (a path inside
// the program folder) with its size and MD5; false when a file could not be written.
inline bool ServeOneFileUpdate(const std::wstring& name, const std::string& target, const std::string& content) {
  const std::wstring md5 = dw::DigestText(dw::BytesMd5(content.data(), content.size()));
  const std::wstring url = ServerAddress() + L"/files/" + name;
  CreateDirectoryW(Served(L"files").c_str(), nullptr);
  return WriteBytes(Served(L"files\\" + name), content) &&
         WriteBytes(Served(L"update.ini"),
                    "[General]\r\nstatus=0\r\nnum=1\r\n[1]\r\npath=" + target + "\r\nname=Language\r\ndesc=Lang\r\n"
                    "size=" + std::to_string(content.size()) + "\r\nmd5=" + std::string(md5.begin(), md5.end()) +
                    "\r\nURL=" + std::string(url.begin(), url.end()) + "\r\n");
}

}  // namespace dwtest
