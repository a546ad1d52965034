// Test tool: opens an IDS log database through TIDSLogsTable and runs commands on it, so that a
// Linux-side script can look at the file the suite made.
//
//   idslog.exe <database> [command]...
//     limit <n>                              records limit of "IDSLogs"
//     insert <event> <file> <pid> <infection>
//     count                                  prints the record count
//     value <id> <column>                    prints the value
// Exit code 0 when every command succeeded, 1 when one failed, 2 for a bad command line.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>

#include "LogsDB.h"
#include "SqliteDatabase.h"

namespace {

std::optional<int64_t> Number(const wchar_t* text) {
  wchar_t* end = nullptr;
  const long long value = std::wcstoll(text, &end, 10);
  if (end == text || *end != L'\0') return std::nullopt;
  return value;
}

void PrintLine(const std::wstring& text) {
  const std::string line = dw::Utf8FromWide(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

int Usage() {
  std::fputs("usage: idslog <database> [limit n | insert event file pid infection | count | value id column]...\n", stderr);
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return Usage();
  dw::TIDSLogsTable table(argv[1]);
  bool allDone = true;
  for (int i = 2; i < argc; ++i) {
    const std::wstring command = argv[i];
    if (command == L"limit" && i + 1 < argc) {
      const auto limit = Number(argv[++i]);
      if (!limit) return Usage();
      allDone = table.SetRecordsLimit(dw::kIdsLogsTableName, *limit) && allDone;
    } else if (command == L"insert" && i + 4 < argc) {
      const auto event = Number(argv[i + 1]);
      const auto pid = Number(argv[i + 3]);
      const auto infection = Number(argv[i + 4]);
      if (!event || !pid || !infection) return Usage();
      allDone = table.Insert(*event, argv[i + 2], *pid, *infection) && allDone;
      i += 4;
    } else if (command == L"count") {
      PrintLine(std::to_wstring(table.RecordCount()));
    } else if (command == L"value" && i + 2 < argc) {
      const auto id = Number(argv[i + 1]);
      if (!id) return Usage();
      PrintLine(table.Value(*id, argv[i + 2]));
      i += 2;
    } else {
      return Usage();
    }
  }
  std::fflush(stdout);
  return allDone ? 0 : 1;
}
