// The IDS logs commands: opening the table (131), reading rows by ID (133 to 138), adding (139)
// and deleting rows (140, 141), and the row limit (142).
#include <windows.h>

#include "CommandGroups.h"
#include "Handle.h"
#include "logs/IdsLog.h"
#include "ProductRegistry.h"
#include "RegistryText.h"
#include "host/ServiceState.h"
#include "Values.h"

namespace dw::service {
namespace {

// Turns client requests into calls on the log that IdsLog() hands out, and the results into reply
// texts. Opening passes a check first: IsProductFile resolves the requested path and IsInside
// compares it with each permitted folder. The other commands fetch the log anew and, while there
// is none, answer with zero, an empty text or their failure reply. Numbers are parsed before the
// log is fetched, so a malformed one is noticed even with no log.
std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH * 4] = {};
  const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
  // A result too long for the buffer comes back as the size needed, not as a text length, so it
  // counts as failure just like 0.
  return length == 0 || length >= std::size(full) ? std::wstring() : std::wstring(full, length);
}

// Expects `path` already resolved by FullPath; only the folder is resolved here. Letter case is
// ignored, and the folder itself is not inside itself.
bool IsInside(const std::wstring& path, std::wstring folder) {
  folder = FullPath(folder);
  if (folder.empty()) return false;
  // The closing backslash makes the match end at a folder boundary: C:\Logs becomes C:\Logs\,
  // which C:\Logs2\a.db does not start with.
  if (folder.back() != L'\\') folder += L'\\';
  return path.size() > folder.size() && _wcsnicmp(path.c_str(), folder.c_str(), folder.size()) == 0;
}

// The service opens log files only in the program's folder or a working folder the product's
// settings name (its "Folders" values), so that no client can make it create or rewrite a file
// elsewhere with its rights.
bool IsProductFile(const std::wstring& file) {
  const std::wstring path = FullPath(file);
  if (path.empty()) return false;
  if (IsInside(path, ServiceState().AppDir)) return true;
  ScopedKey key;
  std::wstring subkey = ProductSubkey(L"Folders");
  // RegOpenKeyExW takes a subkey relative to its root, without a leading backslash.
  subkey.erase(0, subkey.find_first_not_of(L'\\'));
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) {
    // Without the settings key, only the program's folder is accepted.
    return false;
  }
  for (const wchar_t* name : {L"Logs", L"Quarantine", L"Scansets", L"Reports", L"Temp"}) {
    const std::wstring folder = ReadStringValue(key.Get(), name);
    if (!folder.empty() && IsInside(path, folder)) return true;
  }
  return false;
}

std::wstring Column(const Arguments& arguments, const wchar_t* column) {
  const int64_t id = ParseInteger(Argument(arguments, 1));
  const auto log = IdsLog();
  return log ? log->Value(id, column) : std::wstring();
}

}  // namespace

std::optional<std::wstring> RunIdsLogCommand(uint8_t code, TCommandContext&, const Arguments& arguments) {
  switch (static_cast<Command>(code)) {
    case Command::OpenIdsLog: {
      const std::wstring& file = Argument(arguments, 1);
      if (!IsProductFile(file)) return BoolReply(false);
      try {
        return BoolReply(OpenIdsLog(file));
      } catch (...) {
        // Whatever opening throws becomes a false reply here instead of leaving the command.
        return BoolReply(false);
      }
    }
    case Command::IdsLogLastId: {
      const auto log = IdsLog();
      return SignedReply(log ? static_cast<int32_t>(log->RecordCount()) : 0);
    }
    case Command::IdsLogDate: return Column(arguments, L"Date");
    case Command::IdsLogEvent: return Column(arguments, L"Event");
    case Command::IdsLogFileName: return Column(arguments, L"FileName");
    case Command::IdsLogProcessId: return Column(arguments, L"PID");
    case Command::IdsLogInfection: return Column(arguments, L"Infection");
    case Command::AddIdsLogRow: {
      const int64_t event = ParseInteger(Argument(arguments, 1));
      const std::wstring& fileName = Argument(arguments, 2);
      const int64_t processId = ParseInteger(Argument(arguments, 3));
      const int64_t infection = ParseInteger(Argument(arguments, 4));
      const auto log = IdsLog();
      return BoolReply(log && log->Insert(event, fileName, processId, infection));
    }
    case Command::DeleteIdsLogRow: {
      // A row ID that is not a number deletes nothing.
      int64_t id = 0;
      try {
        id = ParseInteger(Argument(arguments, 1));
      } catch (const CommandError&) {
        // Only this command turns a malformed number into a reply; in the others the exception
        // passes to the caller.
        return BoolReply(false);
      }
      const auto log = IdsLog();
      return BoolReply(log && log->ExecuteBound(L"DELETE FROM IDSLogs WHERE ID = ?1;", {id}));
    }
    case Command::ClearIdsLog: {
      const auto log = IdsLog();
      return BoolReply(log && log->Execute(L"DELETE FROM IDSLogs;"));
    }
    case Command::SetRecordsLimit: {
      const std::wstring& table = Argument(arguments, 1);
      const int64_t limit = ParseInteger(Argument(arguments, 2));
      const auto log = IdsLog();
      // This command reports failure as -1, not as a boolean reply, and a missing log counts as
      // failure.
      return std::wstring(log && log->SetRecordsLimit(table, limit) ? L"1" : L"-1");
    }
    default:
      return std::nullopt;
  }
}

}  // namespace dw::service
