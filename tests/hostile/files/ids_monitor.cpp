// A genuine monitor for the hostile tests: placed beside the service, it connects under a name
// marked "_MONITOR" and sends each request given on its command line ("<code>|<arg>|<arg>..."),
// printing one "reply <text>" line per request ("reply none" when none came).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PipeClient.h"

int wmain(int argc, wchar_t** argv) {
  dwtest::PipeClient client;
  if (!client.Connect(L"IDSMONITOR@tester@box_MONITOR")) {
    std::printf("connect failed\n");
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    std::vector<std::wstring> parts;
    std::wstring rest = argv[i];
    for (size_t bar; (bar = rest.find(L'|')) != std::wstring::npos; rest.erase(0, bar + 1)) parts.push_back(rest.substr(0, bar));
    parts.push_back(rest);
    const auto code = static_cast<uint8_t>(std::wcstoul(parts[0].c_str(), nullptr, 10));
    const auto reply = client.Request(code, std::vector<std::wstring>(parts.begin() + 1, parts.end()));
    std::printf("reply %ls\n", reply ? reply->c_str() : L"none");
  }
  return 0;
}
