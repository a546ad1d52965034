// A client of the service in a process of its own, for tests where one process has taken all it
// may. "bounds_client.exe count" connects and prints the reply of request 70 ("reply <text>");
// "bounds_client.exe scan <file>" loads the engine, scans the file with ScanFile (request 8) and
// prints the reply and the detections the service reported ("found <object>|<name>"). Exit code 0
// when connected and answered, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <string>

#include "PipeClient.h"

namespace {

// The text between the n-th and the next "|" of a service message.
std::wstring Field(const std::wstring& message, size_t n) {
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    start = message.find(L'|', start);
    if (start == std::wstring::npos) return {};
    ++start;
  }
  const size_t end = message.find(L'|', start);
  return message.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring action = argc > 1 ? argv[1] : L"count";
  dwtest::PipeClient client;
  const std::wstring name = L"BOUNDS" + std::to_wstring(GetCurrentProcessId()) + L"@u@x";
  if (!client.Connect(name)) {
    wprintf(L"refused\n");
    return 1;
  }
  if (action == L"scan" && argc > 2) {
    client.Request(61);
    const auto reply = client.Request(8, {argv[2]}, 120000);
    if (!reply) return 1;
    wprintf(L"reply %ls\n", reply->c_str());
    for (const auto& message : client.Messages()) {
      if (!message.empty() && message[0] == dwtest::CodeUnit(2)) {
        wprintf(L"found %ls|%ls\n", Field(message, 1).c_str(), Field(message, 2).c_str());
      }
    }
    return 0;
  }
  const auto reply = client.Request(70, {}, 10000);
  if (!reply) return 1;
  wprintf(L"reply %ls\n", reply->c_str());
  return 0;
}
