// The IDS logs commands: opening the table (131), reading rows by ID (133 to 138), adding (139)
// and deleting rows (140, 141), and the row limit (142). The log is the service's one file in its
// own Logs folder (logs/ServiceFolders.h); who may send which command is logs/IdsLogAccess.h.
#include <windows.h>

#include "CommandGroups.h"
#include "logs/IdsLog.h"
#include "logs/IdsLogAccess.h"
#include "logs/ServiceFolders.h"
#include "pipes/ClientIdentity.h"
#include "Values.h"

namespace dw::service {
namespace {

// The reply a refused or failed command gives: "-1" for 142, "0" for the booleans, empty text for
// the reads.
std::wstring RefusalReply(uint8_t code) {
  switch (static_cast<Command>(code)) {
    case Command::SetRecordsLimit: return L"-1";
    case Command::IdsLogLastId: return SignedReply(0);
    case Command::OpenIdsLog:
    case Command::AddIdsLogRow:
    case Command::DeleteIdsLogRow:
    case Command::ClearIdsLog: return BoolReply(false);
    default: return std::wstring();
  }
}

bool IsIdsLogCommand(uint8_t code) { return code >= 131 && code <= 142 && code != 132; }

TIdsLogCaller CallerOf(const TCommandContext& context) {
  TIdsLogCaller caller;
  caller.Monitor = context.Connection->IsMonitor();
  const TClientIdentity client(context.Connection->ControlHandle());
  caller.Administrator = client.IsAdministrator();
  return caller;
}

std::wstring Column(const Arguments& arguments, const wchar_t* column) {
  const int64_t id = ParseInteger(Argument(arguments, 1));
  const auto log = IdsLog();
  return log ? log->Value(id, column) : std::wstring();
}

}  // namespace

std::optional<std::wstring> RunIdsLogCommand(uint8_t code, TCommandContext& context, const Arguments& arguments) {
  if (IsIdsLogCommand(code) && !IdsLogAllows(code, CallerOf(context))) return RefusalReply(code);
  switch (static_cast<Command>(code)) {
    case Command::OpenIdsLog: {
      // The protocol keeps the client's database path, but the service opens only its own file:
      // the argument is read and set aside, so no client chooses where the service creates files.
      static_cast<void>(Argument(arguments, 1));
      const std::wstring file = IdsLogFile();
      if (file.empty()) return BoolReply(false);
      try {
        return BoolReply(OpenIdsLog(file));
      } catch (...) {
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
      return std::wstring(log && log->SetRecordsLimit(table, limit) ? L"1" : L"-1");
    }
    default:
      return std::nullopt;
  }
}

}  // namespace dw::service
